#pragma once
// The Hann window and the sinc function, the building blocks of the
// windowed-sinc designs.

#include <cstdint>

namespace sigkit {

/// Fills w[0 .. length-1] (caller-owned) with a Hann window.
///
/// Odd length: w[n] = 0.5 - cos(((n + 0.5) * 2pi) / length) * 0.5, symmetric
/// about the middle element, which is exactly 1.0; no element is 0.
/// Even length: w[n] = 0.5 - cos((n * 2pi) / length) * 0.5, the periodic
/// window: w[0] is 0 and w[length/2] is 1.0.
/// A length of 0 or less writes nothing.
void hann_window(double* w, int32_t length);

/// sin(x) / x for x in radians, and exactly 1.0 at x = 0 (either sign).
double sinc(double x);

}  // namespace sigkit
