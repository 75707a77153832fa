#pragma once
// In-memory signal records.
//
// A record is a plain value owned by its caller. Its sample arrays are C
// heap arrays (std::calloc, std::malloc, std::realloc, posix_memalign)
// released exactly once with std::free, or with release() below, by
// whoever owns the record, whether a reader allocated them or the caller
// did. Samples are doubles with the nominal range -1 .. +1.
// sigkit/core/signal_holder.hpp holds a record that releases itself.

#include <cstdint>

#include "sigkit/core/status.hpp"

namespace sigkit {

/// One channel.
struct MonoSignal {
    int32_t sample_rate;      ///< samples per second
    int32_t bits_per_sample;  ///< bits per sample of the file form (8 or 16 for linear PCM)
    int32_t sample_count;     ///< number of samples in `samples`
    double* samples;          ///< `sample_count` doubles; null when `sample_count` is 0 after a failed read
};

/// Two channels of equal length.
struct StereoSignal {
    int32_t sample_rate;      ///< frames (left/right pairs) per second
    int32_t bits_per_sample;  ///< bits per sample of one channel in the file form
    int32_t sample_count;     ///< samples per channel, which is the number of frames
    double* left;             ///< `sample_count` samples of channel 1
    double* right;            ///< `sample_count` samples of channel 2
};

/// Any number of channels, interleaved frame by frame: sample c of frame f
/// is samples[f * channel_count + c].
struct MultiSignal {
    int32_t sample_rate;      ///< frames per second
    int32_t bits_per_sample;  ///< bits per sample of one channel in the file form
    int32_t channel_count;    ///< samples per frame
    int64_t frame_count;      ///< number of frames
    double* samples;          ///< `frame_count * channel_count` doubles; null when empty
};

/// Frees the record's arrays (std::free) and empties it: integers 0,
/// pointers null. A null record, or one already empty, is left as it is, so
/// releasing twice is safe; a record whose arrays were never allocated must
/// hold null pointers.
void release(MonoSignal* signal);
void release(StereoSignal* signal);
void release(MultiSignal* signal);

/// Sets up `*signal` with a zero-filled array of frame_count * channel_count
/// doubles (whatever it held before is overwritten, not released). Returns
/// invalid_signal for a channel count below 1 or a negative frame count,
/// out_of_memory (record empty) when the array cannot be had.
[[nodiscard]] Status allocate_multi_signal(int32_t sample_rate, int32_t bits_per_sample, int32_t channel_count,
                                           int64_t frame_count, MultiSignal* signal);

/// A MultiSignal holding a copy of a mono (1 channel) or stereo (2
/// channels, interleaved) record, with the same rate and bits. Errors as
/// allocate_multi_signal; invalid_signal also for a null record, a negative
/// count or a missing array.
[[nodiscard]] Status multi_from_mono(const MonoSignal* in, MultiSignal* out);
[[nodiscard]] Status multi_from_stereo(const StereoSignal* in, MultiSignal* out);

/// Channel `channel` of a MultiSignal as a MonoSignal, and the first two
/// channels as a StereoSignal (a mono record gives both channels the same
/// samples). invalid_signal for a channel that does not exist, too_large for
/// more than 2^31 - 1 frames, out_of_memory; the output is empty on failure.
[[nodiscard]] Status mono_from_multi(const MultiSignal* in, int32_t channel, MonoSignal* out);
[[nodiscard]] Status stereo_from_multi(const MultiSignal* in, StereoSignal* out);

// The earlier order, output first; kept for one release.
[[deprecated("the record comes last: allocate_multi_signal(rate, bits, channels, frames, signal)")]] [[nodiscard]]
inline Status allocate_multi_signal(MultiSignal* signal, int32_t sample_rate, int32_t bits_per_sample,
                                    int32_t channel_count, int64_t frame_count) {
    return allocate_multi_signal(sample_rate, bits_per_sample, channel_count, frame_count, signal);
}
[[deprecated("the output comes last: multi_from_mono(in, out)")]] [[nodiscard]]
inline Status multi_from_mono(MultiSignal* out, const MonoSignal* in) { return multi_from_mono(in, out); }
[[deprecated("the output comes last: multi_from_stereo(in, out)")]] [[nodiscard]]
inline Status multi_from_stereo(MultiSignal* out, const StereoSignal* in) { return multi_from_stereo(in, out); }
[[deprecated("the output comes last: mono_from_multi(in, channel, out)")]] [[nodiscard]]
inline Status mono_from_multi(MonoSignal* out, const MultiSignal* in, int32_t channel) {
    return mono_from_multi(in, channel, out);
}
[[deprecated("the output comes last: stereo_from_multi(in, out)")]] [[nodiscard]]
inline Status stereo_from_multi(StereoSignal* out, const MultiSignal* in) { return stereo_from_multi(in, out); }

}  // namespace sigkit
