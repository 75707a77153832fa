#include "sigkit/resample/whole_signal.hpp"

#include <cstdlib>
#include <numeric>

#include "sigkit/core/allocation.hpp"
#include "sigkit/resample/internal/polyphase.hpp"
#include "sigkit/resample/internal/threads.hpp"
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

namespace {

// Converts a whole signal with a fresh compensated resampler: process, then
// flush, or in several threads. `output` has room for exactly `frames`
// frames.
Status convert_whole(Resampler& r, const double* input, int64_t input_frames, double* output, int64_t frames,
                     int32_t threads, int64_t* written) {
    const int32_t channels = r.info().channel_count;
    if (threads > 1 && frames > 1) {
        const Status status = internal::resample_in_threads(r, input, input_frames, output, frames, threads);
        *written = status == Status::ok ? frames : 0;
        return status;
    }
    int64_t processed = 0, flushed = 0;
    Status status = r.process(input, input_frames, output, frames, &processed);
    if (status == Status::ok) status = r.flush(output + processed * channels, frames - processed, &flushed);
    *written = status == Status::ok ? processed + flushed : 0;
    return status;
}

}  // namespace

Status resample_interleaved(const double* input, int64_t input_frames, int32_t channel_count,
                                    int32_t input_rate, int32_t output_rate, ResampleQuality quality, double* output,
                                    int64_t output_capacity, int64_t* output_frames, int32_t threads) {
    if (output_frames != nullptr) *output_frames = 0;
    if (output_frames == nullptr || (input == nullptr && input_frames > 0)) return Status::missing_argument;
    if (threads < 1) return Status::invalid_argument;
    if (input_rate <= 0 || output_rate <= 0) return Status::invalid_rate;
    if (input_frames < 0) return Status::invalid_frame_count;
    const int64_t expected = resampled_frame_count(input_frames, input_rate, output_rate);
    if (expected < 0) return Status::invalid_frame_count;

    Resampler r;
    const Status status = r.create(input_rate, output_rate, channel_count, quality, FilterDelay::compensated);
    if (status != Status::ok) return status;
    if (expected > output_capacity) return Status::output_too_small;
    if (expected > 0 && output == nullptr) return Status::missing_argument;
    return convert_whole(r, input, input_frames, output, expected, threads, output_frames);
}

Status resample(const MultiSignal* input, int32_t output_rate, ResampleQuality quality, MultiSignal* output,
                int32_t threads) {
    if (output == nullptr) return Status::missing_argument;
    *output = MultiSignal{0, 0, 0, 0, nullptr};
    if (threads < 1) return Status::invalid_argument;
    if (input == nullptr || (input->samples == nullptr && input->frame_count > 0)) {
        return Status::missing_argument;
    }
    if (input->sample_rate <= 0 || output_rate <= 0) return Status::invalid_rate;
    if (input->channel_count < 1 || input->channel_count > resampler_max_channels) {
        return Status::invalid_channel_count;
    }
    const int64_t frames = resampled_frame_count(input->frame_count, input->sample_rate, output_rate);
    if (frames < 0) return Status::invalid_frame_count;
    const int64_t channels = input->channel_count;
    if (frames > static_cast<int64_t>(SIZE_MAX / sizeof(double)) / channels) return Status::out_of_memory;

    // The resampler first: a ratio or filter it cannot take is refused
    // before the output array, however large, is asked for.
    Resampler r;
    Status status = r.create(input->sample_rate, output_rate, input->channel_count, quality, FilterDelay::compensated);
    if (status != Status::ok) return status;
    double* samples = nullptr;
    if (frames > 0) {
        samples = allocate_doubles(frames * channels, ArrayFill::uninitialised);
        if (samples == nullptr) status = Status::out_of_memory;
    }
    int64_t written = 0;
    if (status == Status::ok) {
        status = convert_whole(r, input->samples, input->frame_count, samples, frames, threads, &written);
    }
    if (status != Status::ok) {
        std::free(samples);
        return status;
    }
    *output = MultiSignal{output_rate, input->bits_per_sample, input->channel_count, written, samples};
    return Status::ok;
}

}  // namespace sigkit
