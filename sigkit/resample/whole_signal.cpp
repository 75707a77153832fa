#include "sigkit/resample/whole_signal.hpp"

#include <cstdlib>
#include <numeric>

#include "sigkit/resample/internal/polyphase.hpp"
#include "sigkit/resample/resampler.hpp"

namespace sigkit {

int64_t resampled_frame_count(int64_t input_frames, int32_t input_rate, int32_t output_rate) {
    if (input_rate <= 0 || output_rate <= 0 || input_frames < 0) return -1;
    const int64_t common = std::gcd(int64_t{input_rate}, int64_t{output_rate});
    const int64_t up = output_rate / common, down = input_rate / common;
    // ceil(N L / M) = (N / M) L + ceil((N mod M) L / M), without forming N L.
    const int64_t whole = input_frames / down, rest = input_frames % down;
    if (whole > ((int64_t{1} << 62) - up) / up) return -1;
    return whole * up + internal::ceil_div(rest * up, down);
}

ResampleStatus resample_interleaved(const double* input, int64_t input_frames, int32_t channel_count,
                                    int32_t input_rate, int32_t output_rate, ResampleQuality quality, double* output,
                                    int64_t output_capacity, int64_t* output_frames) {
    if (output_frames != nullptr) *output_frames = 0;
    if (output_frames == nullptr || (input == nullptr && input_frames > 0)) return ResampleStatus::missing_argument;
    if (input_rate <= 0 || output_rate <= 0) return ResampleStatus::invalid_rate;
    if (input_frames < 0) return ResampleStatus::invalid_frame_count;
    const int64_t expected = resampled_frame_count(input_frames, input_rate, output_rate);
    if (expected < 0) return ResampleStatus::invalid_frame_count;

    Resampler* r = nullptr;
    ResampleStatus status =
        resampler_create(input_rate, output_rate, channel_count, quality, ResampleDelay::compensated, &r);
    if (status != ResampleStatus::ok) return status;
    if (expected > output_capacity) {
        resampler_destroy(r);
        return ResampleStatus::output_too_small;
    }
    if (expected > 0 && output == nullptr) {
        resampler_destroy(r);
        return ResampleStatus::missing_argument;
    }
    int64_t processed = 0, flushed = 0;
    status = resampler_process(r, input, input_frames, output, output_capacity, &processed);
    if (status == ResampleStatus::ok) {
        status = resampler_flush(r, output + processed * channel_count, output_capacity - processed, &flushed);
    }
    resampler_destroy(r);
    if (status == ResampleStatus::ok) *output_frames = processed + flushed;
    return status;
}

ResampleStatus resample(const MultiSignal* input, int32_t output_rate, ResampleQuality quality, MultiSignal* output) {
    if (output == nullptr) return ResampleStatus::missing_argument;
    *output = MultiSignal{0, 0, 0, 0, nullptr};
    if (input == nullptr || (input->samples == nullptr && input->frame_count > 0)) {
        return ResampleStatus::missing_argument;
    }
    if (input->sample_rate <= 0 || output_rate <= 0) return ResampleStatus::invalid_rate;
    if (input->channel_count < 1 || input->channel_count > resampler_max_channels) {
        return ResampleStatus::invalid_channel_count;
    }
    const int64_t frames = resampled_frame_count(input->frame_count, input->sample_rate, output_rate);
    if (frames < 0) return ResampleStatus::invalid_frame_count;
    const int64_t channels = input->channel_count;
    if (frames > static_cast<int64_t>(SIZE_MAX / sizeof(double)) / channels) return ResampleStatus::out_of_memory;

    double* samples = nullptr;
    if (frames > 0) {
        samples = static_cast<double*>(std::malloc(static_cast<std::size_t>(frames * channels) * sizeof(double)));
        if (samples == nullptr) return ResampleStatus::out_of_memory;
    }
    int64_t written = 0;
    const ResampleStatus status = resample_interleaved(input->samples, input->frame_count, input->channel_count,
                                                       input->sample_rate, output_rate, quality, samples, frames,
                                                       &written);
    if (status != ResampleStatus::ok) {
        std::free(samples);
        return status;
    }
    *output = MultiSignal{output_rate, input->bits_per_sample, input->channel_count, written, samples};
    return ResampleStatus::ok;
}

}  // namespace sigkit
