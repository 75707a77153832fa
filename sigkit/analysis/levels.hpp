#pragma once
// Peak and RMS levels of a signal that arrives in blocks, channel by
// channel: what a meter or `sigkit info --stats` shows.
//
// The caller keeps one ChannelLevels record per channel (an array of
// channel_count records), zeroes it with levels_reset, and hands every block
// of interleaved frames to levels_add, in order. The records are plain
// data: copy them, keep them in a file, merge nothing.
//
//   std::vector<sigkit::ChannelLevels> levels(channels);
//   sigkit::levels_reset(levels.data(), channels);
//   while (/* `frames` interleaved frames in `block` */) {
//       sigkit::levels_add(levels.data(), channels, block, frames);
//   }
//   double rms_of_first = sigkit::levels_rms(&levels[0]);
//
// The definition. For each channel: `peak` is the largest |x| of its
// samples (0 before any sample; +infinity once an infinite sample came);
// `sum_of_squares` adds x * x for each sample, one term at a time in the
// order the samples came, from +0.0 (an infinite sample makes it +infinity);
// NaN samples are counted in `nan_count` and left out of both. The sum is
// plain double arithmetic, so the result is the same on every machine and
// however the signal is cut into blocks; its relative error is at most
// about n * 1.1e-16 for n samples (2e-7 for an hour of audio at 48 kHz),
// far below what a level display shows.
//
// Nothing is allocated; the functions never fail. Records of different
// signals are independent; one record array is used by one thread at a
// time.

#include <cstdint>

namespace sigkit {

/// The running levels of one channel.
struct ChannelLevels {
    double peak;            ///< largest |x| so far, 0 before any sample
    double sum_of_squares;  ///< x * x added over every sample but NaNs, in order
    int64_t sample_count;   ///< samples seen, NaNs included
    int64_t nan_count;      ///< NaN samples (left out of peak and sum_of_squares)
};

/// Sets `channel_count` records to the levels of no signal (all zero). A
/// null array or a count below 1 does nothing.
void levels_reset(ChannelLevels* levels, int32_t channel_count);

/// Adds `frame_count` frames of `frames` (frame_count * channel_count
/// doubles, interleaved: sample c of frame f is frames[f * channel_count +
/// c]) to levels[0 .. channel_count - 1]. A null pointer, a channel count
/// below 1 or a frame count below 1 does nothing.
void levels_add(ChannelLevels* levels, int32_t channel_count, const double* frames, int64_t frame_count);

/// The root mean square of the channel's non-NaN samples,
/// sqrt(sum_of_squares / (sample_count - nan_count)); 0 when there are
/// none (and for null).
double levels_rms(const ChannelLevels* channel);

}  // namespace sigkit
