#pragma once
// The designed resampling low-pass (see quality.hpp). Not installed.

#include <cstdint>

#include "sigkit/core/internal/aligned_array.hpp"
#include "sigkit/resample/quality.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

/// How many dB beyond the promised attenuation the design aims for. The
/// window's shape (beta) is chosen for 2 dB more, and the order for 4 dB
/// more: Kaiser's order formula falls short at high attenuations (by about
/// 4 dB at 140 dB and 10 dB at 190 dB when beta and order aim at the same
/// figure), and the wider order margin keeps the transition band from
/// spilling into the stop band. With these margins every preset keeps its
/// promise with at least about 1 dB to spare at every ratio (measured
/// with frequency_response; see the quality tests).
constexpr double shape_margin_db = 2.0;
constexpr double order_margin_db = 4.0;

/// Designs the low-pass for the reduced ratio up / down to `filter_spec` (already
/// checked) and stores it, times up * gain, into `h` (taps doubles): a
/// Kaiser window times the ideal low-pass, the product formed in
/// double-double arithmetic without the C library and rounded once, so that
/// every machine designs the same coefficients. Call it in round-to-nearest.
/// Equal rates give the single tap `gain`. Before it is accepted, the design
/// checks its response where a shortfall would show first: at the stop-band
/// edge and over the first side lobes beyond it, and at the pass-band edge;
/// a design that misses its figure there is made 2 % longer and checked
/// again. Reports filter_too_long, non_finite_coefficients or
/// out_of_memory.
Status design_resampling_lowpass(int64_t up, int64_t down, const ResampleFilterSpec& filter_spec, AlignedArray* h,
                                         int32_t* taps);

/// The same design with its edges given in cycles per sample of the
/// zero-stuffed signal (L times the input rate): the pass band to
/// `passband_end`, the stop band from `stopband_edge` (above it), at least
/// `attenuation_db` down, the coefficients times up * gain_per_up. The
/// presets' single stage is this with the edges 0.91 fN and fN; the wide
/// stages of a plan (plan.hpp) put their stop band further out. Designs
/// that succeed are kept (up to 64 MiB in all, the least recently used
/// dropped first) and copied out when the same arguments, bit for bit, come
/// again.
Status design_lowpass_edges(int64_t up, double passband_end, double stopband_edge, double attenuation_db,
                            double gain_per_up, AlignedArray* h, int32_t* taps);

}  // namespace sigkit::internal
