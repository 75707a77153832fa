#pragma once
// The whole-signal conversion in several threads. Not installed.

#include <cstdint>

#include "sigkit/core/status.hpp"
#include "sigkit/resample/resampler.hpp"

namespace sigkit::internal {

/// Writes all `output_frames` outputs (ceil(N L / M)) of the compensated
/// conversion that `resampler` (freshly made) defines, of the whole signal
/// `input` (`frames` interleaved frames), into `output`: the outputs cut
/// into `threads` ranges at fixed positions, each range computed in its own
/// thread (the caller's among them) straight from the input, so every
/// output is the same sum, hence the same double, as the stream gives.
/// out_of_memory when a thread cannot get its working memory.
Status resample_in_threads(const Resampler& resampler, const double* input, int64_t frames, double* output,
                           int64_t output_frames, int32_t threads);

}  // namespace sigkit::internal
