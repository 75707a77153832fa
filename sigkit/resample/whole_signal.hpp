#pragma once
// Rate conversion of a whole signal in one call.
//
// Both functions give exactly what a resampler (resampler.hpp) with delay
// compensation returns for the same input, block by block or in one piece,
// plus its flush: output frame k is the input at time k M / L, and N input
// frames give ceil(N L / M) output frames (L / M the reduced ratio
// output_rate / input_rate).

#include <cstdint>

#include "sigkit/resample/quality.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/core/signal.hpp"

namespace sigkit {

/// The number of frames a whole signal of `input_frames` frames becomes:
/// ceil(input_frames * L / M). -1 for a rate that is not positive, a
/// negative count, or a result beyond 2^62.
int64_t resampled_frame_count(int64_t input_frames, int32_t input_rate, int32_t output_rate);

/// Converts `input` (interleaved channels, 1 .. 64, sample rate above 0)
/// to `output_rate` with a preset filter, in `threads` threads (1 or more,
/// of which at most resampler_max_threads are used; 1, the default, is the
/// calling thread alone): the output is cut into that many ranges of
/// frames at fixed positions, each computed on its own
/// from the input, so the doubles are the same for every thread count.
/// invalid_argument for a count below 1. On success `output` gets the
/// output rate, the input's bits_per_sample and channel_count, the frame
/// count, and freshly allocated samples (std::malloc; the caller releases
/// them with std::free; null for 0 frames). On failure `output` is emptied
/// (integers 0, samples null; safe to free). `input` is only read, and may
/// not be `output`.
[[nodiscard]] Status resample(const MultiSignal* input, int32_t output_rate, ResampleQuality quality,
                                      MultiSignal* output, int32_t threads = 1);

/// The same on plain arrays: `input_frames` interleaved frames of
/// `channel_count` channels in `input`, into the caller's `output`, which
/// has room for `output_capacity` frames (resampled_frame_count of them are
/// written; fewer room gives output_too_small and writes nothing).
/// *output_frames gets the number written. `threads` as for resample().
[[nodiscard]] Status resample_interleaved(const double* input, int64_t input_frames, int32_t channel_count,
                                                  int32_t input_rate, int32_t output_rate, ResampleQuality quality,
                                                  double* output, int64_t output_capacity, int64_t* output_frames,
                                                  int32_t threads = 1);

}  // namespace sigkit
