#include "sigkit/core/signal.hpp"

#include <cstdint>
#include <cstdlib>

namespace sigkit {

namespace {

double* zeroed(uint64_t count) {
    if (count > SIZE_MAX / sizeof(double)) return nullptr;
    return static_cast<double*>(std::calloc(count > 0 ? static_cast<std::size_t>(count) : 1, sizeof(double)));
}

bool valid(const MultiSignal* s) {
    return s && s->channel_count >= 1 && s->frame_count >= 0 && (s->frame_count == 0 || s->samples);
}

}  // namespace

void release(MonoSignal* signal) {
    if (!signal) return;
    std::free(signal->samples);
    *signal = MonoSignal{0, 0, 0, nullptr};
}

void release(StereoSignal* signal) {
    if (!signal) return;
    std::free(signal->left);
    std::free(signal->right);
    *signal = StereoSignal{0, 0, 0, nullptr, nullptr};
}

void release(MultiSignal* signal) {
    if (!signal) return;
    std::free(signal->samples);
    *signal = MultiSignal{0, 0, 0, 0, nullptr};
}

Status allocate_multi_signal(int32_t sample_rate, int32_t bits_per_sample, int32_t channel_count,
                             int64_t frame_count, MultiSignal* signal) {
    if (!signal) return Status::invalid_signal;
    *signal = MultiSignal{0, 0, 0, 0, nullptr};
    if (channel_count < 1 || frame_count < 0) return Status::invalid_signal;
    const uint64_t frames = static_cast<uint64_t>(frame_count);
    if (frames > UINT64_MAX / static_cast<uint64_t>(channel_count)) return Status::out_of_memory;
    double* samples = zeroed(frames * static_cast<uint64_t>(channel_count));
    if (!samples) return Status::out_of_memory;
    *signal = MultiSignal{sample_rate, bits_per_sample, channel_count, frame_count, samples};
    return Status::ok;
}

Status multi_from_mono(const MonoSignal* in, MultiSignal* out) {
    if (!out) return Status::invalid_signal;
    *out = MultiSignal{0, 0, 0, 0, nullptr};
    if (!in || in->sample_count < 0 || (in->sample_count > 0 && !in->samples)) return Status::invalid_signal;
    const Status status = allocate_multi_signal(in->sample_rate, in->bits_per_sample, 1, in->sample_count, out);
    if (status != Status::ok) return status;
    for (int32_t i = 0; i < in->sample_count; ++i) out->samples[i] = in->samples[i];
    return Status::ok;
}

Status multi_from_stereo(const StereoSignal* in, MultiSignal* out) {
    if (!out) return Status::invalid_signal;
    *out = MultiSignal{0, 0, 0, 0, nullptr};
    if (!in || in->sample_count < 0 || (in->sample_count > 0 && (!in->left || !in->right))) {
        return Status::invalid_signal;
    }
    const Status status = allocate_multi_signal(in->sample_rate, in->bits_per_sample, 2, in->sample_count, out);
    if (status != Status::ok) return status;
    for (int32_t i = 0; i < in->sample_count; ++i) {
        out->samples[2 * static_cast<std::size_t>(i)] = in->left[i];
        out->samples[2 * static_cast<std::size_t>(i) + 1] = in->right[i];
    }
    return Status::ok;
}

Status mono_from_multi(const MultiSignal* in, int32_t channel, MonoSignal* out) {
    if (!out) return Status::invalid_signal;
    *out = MonoSignal{0, 0, 0, nullptr};
    if (!valid(in) || channel < 0 || channel >= in->channel_count) return Status::invalid_signal;
    if (in->frame_count > INT32_MAX) return Status::too_large;
    double* samples = zeroed(static_cast<uint64_t>(in->frame_count));
    if (!samples) return Status::out_of_memory;
    const std::size_t stride = static_cast<std::size_t>(in->channel_count);
    for (int64_t f = 0; f < in->frame_count; ++f) samples[f] = in->samples[static_cast<std::size_t>(f) * stride + channel];
    *out = MonoSignal{in->sample_rate, in->bits_per_sample, static_cast<int32_t>(in->frame_count), samples};
    return Status::ok;
}

Status stereo_from_multi(const MultiSignal* in, StereoSignal* out) {
    if (!out) return Status::invalid_signal;
    *out = StereoSignal{0, 0, 0, nullptr, nullptr};
    if (!valid(in)) return Status::invalid_signal;
    if (in->frame_count > INT32_MAX) return Status::too_large;
    double* left = zeroed(static_cast<uint64_t>(in->frame_count));
    double* right = left ? zeroed(static_cast<uint64_t>(in->frame_count)) : nullptr;
    if (!left || !right) {
        std::free(left);
        return Status::out_of_memory;
    }
    const std::size_t stride = static_cast<std::size_t>(in->channel_count);
    const std::size_t second = in->channel_count > 1 ? 1 : 0;
    for (int64_t f = 0; f < in->frame_count; ++f) {
        left[f] = in->samples[static_cast<std::size_t>(f) * stride];
        right[f] = in->samples[static_cast<std::size_t>(f) * stride + second];
    }
    *out = StereoSignal{in->sample_rate, in->bits_per_sample, static_cast<int32_t>(in->frame_count), left, right};
    return Status::ok;
}

}  // namespace sigkit
