#pragma once
// Changing the number of channels: a downmix to mono, one channel picked
// out, mono copied to several channels. On a whole MultiSignal
// (map_channels) or a block at a time (ChannelMapper); both give the same
// doubles.
//
// The definitions, for each frame:
//   - ChannelMix::average: one output channel, the sum of the frame's
//     samples in channel order (from the first) divided by the channel
//     count. Averaging, not summing, keeps a full-scale signal in range; a
//     mono input passes unchanged. Channels in antiphase cancel.
//   - ChannelMix::pick: one output channel, input channel `channel`
//     (counted from 0), copied bit for bit.
//   - ChannelMix::duplicate: a mono input copied bit for bit into
//     `output_channels` channels (1 .. 65535).
// Nothing is rounded but the average's sum and its one division.
//
//   sigkit::SignalHolder<sigkit::MultiSignal> mono;
//   sigkit::ChannelMapping to_mono{sigkit::ChannelMix::average, 0, 1};
//   if (sigkit::map_channels(in.get(), &to_mono, mono.get()) != sigkit::Status::ok) { ... }

#include <cstdint>

#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// How the channels of a frame become the channels of the output frame.
enum class ChannelMix { average, pick, duplicate };

/// A channel change: the mix and what it needs.
struct ChannelMapping {
    ChannelMix mix;
    int32_t channel;          ///< pick: the input channel, 0 .. input channels - 1
    int32_t output_channels;  ///< duplicate: the output channels, 1 .. 65535 (the others give 1)
};

/// The most channels a mapping writes.
constexpr int32_t channel_mapping_max_channels = 65535;

/// The output channel count of `mapping` on `input_channels` channels, or
/// the reason it does not apply: missing_argument for null;
/// invalid_channel_count for an input count outside 1 .. 65535, a picked
/// channel that does not exist, a duplicate of more than one channel or to
/// a count outside 1 .. 65535; invalid_argument for an unknown mix.
[[nodiscard]] Status channel_mapping_output(const ChannelMapping* mapping, int32_t input_channels,
                                            int32_t* output_channels);

/// `in` with its channels changed by `mapping`, into `*out` (allocated
/// here, same rate, bits and frame count; whatever `*out` held is
/// overwritten, not released). Errors as channel_mapping_output, and
/// missing_argument for a null record, invalid_signal for a negative count
/// or a missing array, out_of_memory (the output empty).
[[nodiscard]] Status map_channels(const MultiSignal* in, const ChannelMapping* mapping, MultiSignal* out);

/// The same a block at a time. The shape of sigkit.hpp: made by create,
/// moved and never copied; it holds no signal, so blocks may come in any
/// sizes and any order.
class ChannelMapper {
public:
    ChannelMapper() = default;
    ChannelMapper(ChannelMapper&& other) noexcept;
    ChannelMapper& operator=(ChannelMapper&& other) noexcept;
    ChannelMapper(const ChannelMapper&) = delete;
    ChannelMapper& operator=(const ChannelMapper&) = delete;
    ~ChannelMapper() = default;

    /// Makes a mapper of `input_channels` channels by `mapping`. Errors as
    /// channel_mapping_output; the mapper is then empty.
    [[nodiscard]] Status create(int32_t input_channels, const ChannelMapping* mapping);

    /// Maps `frame_count` interleaved frames of `input` into `output`
    /// (frame_count * output_channels() doubles; the arrays must not
    /// overlap). `output_capacity` is the room in `output`, in frames:
    /// output_too_small when it is short, and nothing is written.
    /// *output_frames is frame_count. invalid_argument on an empty mapper,
    /// missing_argument for null arrays (with a count above 0) or a null
    /// count, invalid_frame_count for a negative count.
    [[nodiscard]] Status process(const double* input, int64_t frame_count, double* output, int64_t output_capacity,
                                 int64_t* output_frames) const;

    bool is_open() const { return input_channels_ > 0; }
    explicit operator bool() const { return is_open(); }
    int32_t input_channels() const { return input_channels_; }
    int32_t output_channels() const { return output_channels_; }

private:
    ChannelMapping mapping_{ChannelMix::average, 0, 1};
    int32_t input_channels_ = 0;
    int32_t output_channels_ = 0;
};

}  // namespace sigkit
