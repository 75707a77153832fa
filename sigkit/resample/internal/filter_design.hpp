#pragma once
// The designed resampling low-pass (see quality.hpp). Not installed.

#include <cstdint>

#include "sigkit/resample/internal/aligned_array.hpp"
#include "sigkit/resample/quality.hpp"
#include "sigkit/resample/status.hpp"

namespace sigkit::internal {

/// How many dB beyond the promised attenuation the design aims for, to make
/// up for the order formula being an estimate.
constexpr double design_margin_db = 3.0;

/// Designs the low-pass for the reduced ratio up / down to `spec` (already
/// checked) and stores it, times up * gain, into `h` (taps doubles).
/// Equal rates give the single tap `gain`. Reports filter_too_long,
/// non_finite_coefficients or out_of_memory.
ResampleStatus design_resampling_lowpass(int64_t up, int64_t down, const ResampleFilterSpec& spec, AlignedArray* h,
                                         int32_t* taps);

}  // namespace sigkit::internal
