#pragma once
// Windowed-sinc FIR designs.
//
// Cut-offs are in cycles per sample: fractions of the sample rate, so 0.25
// is a quarter of the sample rate; meaningful values lie between 0 and 0.5.
// `order` J is the filter order: the filter has J + 1 coefficients, indices
// 0 .. J, centred on index J/2. Both arrays hold J + 1 doubles and belong to
// the caller: `coefficients` is written, `window` only read (as a rule
// hann_window of length J + 1). The designs allocate nothing.
//
// Each design samples its ideal response at m = -J/2 .. +J/2 into
// coefficients[m + J/2], then multiplies all J + 1 coefficients by the
// window. With L(f, m) = sinc((2pi * f) * m) * (2 * f), the ideal low-pass:
//   lowpass   L(fc, m)
//   highpass  sinc(m * pi) - L(fc, m)
//   bandpass  L(f2, m) - L(f1, m)
//   bandstop  (sinc(m * pi) - L(f2, m)) + L(f1, m)
//
// Limits: J should be even. With an odd J only coefficients 0 .. J-1 are
// designed (centred on (J-1)/2) and coefficient J becomes its former value
// times window[J]. J = 0 gives the single coefficient window[0] * the ideal
// response at 0. A negative J writes nothing.

#include <cstdint>

namespace sigkit {

/// Low-pass with cut-off `cutoff` (cycles per sample).
void design_lowpass(double cutoff, int32_t order, double* coefficients, const double* window);

/// High-pass with cut-off `cutoff` (cycles per sample).
void design_highpass(double cutoff, int32_t order, double* coefficients, const double* window);

/// Band-pass passing `low_edge` .. `high_edge` (cycles per sample, lower first).
void design_bandpass(double low_edge, double high_edge, int32_t order, double* coefficients,
                     const double* window);

/// Band-stop removing `low_edge` .. `high_edge` (cycles per sample, lower first).
void design_bandstop(double low_edge, double high_edge, int32_t order, double* coefficients,
                     const double* window);

}  // namespace sigkit
