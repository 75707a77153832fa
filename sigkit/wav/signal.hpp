#pragma once
// In-memory signal records.
//
// A record is a plain value owned by its caller. Its sample arrays are
// zero-filled heap arrays made with std::calloc and released exactly once
// with std::free by whoever owns the record, whether a reader allocated them
// or the caller did. Samples are doubles with the nominal range -1 .. +1.

#include <cstdint>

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

}  // namespace sigkit
