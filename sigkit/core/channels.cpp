#include "sigkit/core/channels.hpp"

#include <cstdlib>
#include <limits>
#include <utility>

namespace sigkit {

namespace {

// Frames [0, n) of `in` (`channels` wide) into `out`, by `mapping` (checked).
void map_frames(const ChannelMapping& mapping, int32_t channels, int32_t out_channels, const double* in, int64_t n,
                double* out) {
    switch (mapping.mix) {
        case ChannelMix::average: {
            const double count = static_cast<double>(channels);
            for (int64_t f = 0; f < n; ++f) {
                const double* frame = in + f * channels;
                double sum = frame[0];
                for (int32_t c = 1; c < channels; ++c) sum = sum + frame[c];
                out[f] = sum / count;
            }
            break;
        }
        case ChannelMix::pick:
            for (int64_t f = 0; f < n; ++f) out[f] = in[f * channels + mapping.channel];
            break;
        case ChannelMix::duplicate:
            for (int64_t f = 0; f < n; ++f) {
                for (int32_t c = 0; c < out_channels; ++c) out[f * out_channels + c] = in[f];
            }
            break;
    }
}

}  // namespace

Status channel_mapping_output(const ChannelMapping* mapping, int32_t input_channels, int32_t* output_channels) {
    if (!mapping || !output_channels) return Status::missing_argument;
    if (input_channels < 1 || input_channels > channel_mapping_max_channels) return Status::invalid_channel_count;
    switch (mapping->mix) {
        case ChannelMix::average:
            *output_channels = 1;
            return Status::ok;
        case ChannelMix::pick:
            if (mapping->channel < 0 || mapping->channel >= input_channels) return Status::invalid_channel_count;
            *output_channels = 1;
            return Status::ok;
        case ChannelMix::duplicate:
            if (input_channels != 1 || mapping->output_channels < 1 ||
                mapping->output_channels > channel_mapping_max_channels)
                return Status::invalid_channel_count;
            *output_channels = mapping->output_channels;
            return Status::ok;
    }
    return Status::invalid_argument;
}

Status map_channels(const MultiSignal* in, const ChannelMapping* mapping, MultiSignal* out) {
    if (!in || !out) return Status::missing_argument;
    if (in->frame_count < 0 || (in->frame_count > 0 && !in->samples)) return Status::invalid_signal;
    int32_t out_channels = 0;
    if (Status st = channel_mapping_output(mapping, in->channel_count, &out_channels); st != Status::ok) return st;
    if (Status st = allocate_multi_signal(in->sample_rate, in->bits_per_sample, out_channels, in->frame_count, out);
        st != Status::ok)
        return st;
    map_frames(*mapping, in->channel_count, out_channels, in->samples, in->frame_count, out->samples);
    return Status::ok;
}

ChannelMapper::ChannelMapper(ChannelMapper&& other) noexcept
    : mapping_(other.mapping_),
      input_channels_(std::exchange(other.input_channels_, 0)),
      output_channels_(std::exchange(other.output_channels_, 0)) {}

ChannelMapper& ChannelMapper::operator=(ChannelMapper&& other) noexcept {
    if (this != &other) {
        mapping_ = other.mapping_;
        input_channels_ = std::exchange(other.input_channels_, 0);
        output_channels_ = std::exchange(other.output_channels_, 0);
    }
    return *this;
}

Status ChannelMapper::create(int32_t input_channels, const ChannelMapping* mapping) {
    input_channels_ = 0;
    output_channels_ = 0;
    int32_t out_channels = 0;
    if (Status st = channel_mapping_output(mapping, input_channels, &out_channels); st != Status::ok) return st;
    mapping_ = *mapping;
    input_channels_ = input_channels;
    output_channels_ = out_channels;
    return Status::ok;
}

Status ChannelMapper::process(const double* input, int64_t frame_count, double* output, int64_t output_capacity,
                              int64_t* output_frames) const {
    if (!is_open()) return Status::invalid_argument;
    if (!output_frames) return Status::missing_argument;
    if (frame_count < 0) return Status::invalid_frame_count;
    if (frame_count > std::numeric_limits<int64_t>::max() / channel_mapping_max_channels)
        return Status::invalid_frame_count;
    if (frame_count > output_capacity) return Status::output_too_small;
    *output_frames = 0;
    if (frame_count == 0) return Status::ok;
    if (!input || !output) return Status::missing_argument;
    map_frames(mapping_, input_channels_, output_channels_, input, frame_count, output);
    *output_frames = frame_count;
    return Status::ok;
}

}  // namespace sigkit
