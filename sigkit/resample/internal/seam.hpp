#pragma once
// The resampler's seam for the tests and the benchmarks: the plain loop of
// the definition, a resampler forced onto one code path, and the FFT and
// the FFT stage on their own. Not installed.

#include <cstdint>

#include "sigkit/core/cpu.hpp"
#include "sigkit/resample/internal/fft.hpp"
#include "sigkit/resample/internal/fft_convolution.hpp"
#include "sigkit/resample/internal/filter_design.hpp"  // the presets' design margins
#include "sigkit/resample/resampler.hpp"

namespace sigkit::internal {

/// The plain loop of the definition on one channel: N = input_frames
/// samples of `input`, coefficients h[0 .. taps - 1] (taps odd), ratio
/// up / down; writes the ceil(N up / down) outputs, each summed from +0.0
/// over every tap with the zero-stuffed sample s (zero or an input sample),
/// terms whose index falls outside s left out. The reference that every
/// other path matches bit for bit; slow (every tap of every output).
void resample_definition(const double* input, int64_t input_frames, const double* h, int32_t taps, int64_t up,
                         int64_t down, double* output);

/// The plain loop of the definition of `resampler` (one stage or two, with
/// delay compensation) on one channel: resample_definition on each stage
/// in turn, the whole signal at once. Writes ceil(N L / M) outputs.
void resample_staged_definition(const Resampler& resampler, const double* input, int64_t input_frames,
                                double* output);

/// Makes `resampler` compute on `path` (a path this CPU lacks runs as
/// portable; `reference` computes every output by the definition's loop
/// over all taps, the plain loop that SIGKIT_REFERENCE_KERNELS builds use).
void resampler_use_path(Resampler& resampler, KernelPath path);

/// Moves the resampler's absolute frame and output indices back by whole
/// periods now, as it does by itself once a stream passes 2^41 frames.
void resampler_rebase(Resampler& resampler);

/// Whether the resampler's outputs go through the group kernels (as opposed
/// to the one-at-a-time loop over a plain polyphase bank).
bool resampler_uses_groups(const Resampler& resampler);

/// Whether some stage of the resampler computes whole runs of 8 periods
/// with the phase kernels.
bool resampler_uses_phase_runs(const Resampler& resampler);

}  // namespace sigkit::internal
