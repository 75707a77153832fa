#pragma once
// The Kaiser window and Kaiser's design formulas, for low-pass filters
// whose stop-band attenuation is chosen in advance.
//
// A Kaiser-windowed design is specified by two numbers: the stop-band
// attenuation A in dB (the stop band lies at least A dB below the pass
// band, and the pass band ripples by about the same fraction, 10^(-A/20))
// and the transition width (cycles per sample) between pass band and stop
// band. kaiser_beta turns A into the window's shape parameter, kaiser_order
// estimates the order J that reaches A across the given width, and
// kaiser_window of length J + 1 then shapes an ideal response, for example
// through design_lowpass (design.hpp). The order formula is an estimate:
// check a design that must keep a promise with frequency_response
// (frequency_response.hpp), or design for a few dB more.

#include <cstdint>

namespace sigkit {

/// The modified Bessel function of the first kind of order zero,
/// I0(x) = sum over k >= 0 of ((x / 2)^k / k!)^2, correctly rounded in all
/// but rare cases (the series is summed in double-double arithmetic, which
/// gives the same bits on every machine). Even in x; I0(0) = 1; +infinity
/// once the value exceeds the largest double (|x| above about 713.98); NaN
/// for NaN.
double bessel_i0(double x);

/// Fills w[0 .. length-1] (caller-owned) with the Kaiser window of shape
/// `beta`:
///   w[n] = I0(beta * sqrt(1 - r^2)) / I0(beta),  r = (n - c) / c,  c = (length - 1) / 2,
/// with 1 - r^2 evaluated as (1 - r)(1 + r). The window is symmetric bit for
/// bit (w[n] == w[length - 1 - n]); its ends are 1 / I0(beta); for an odd
/// length its middle element is exactly 1. beta = 0 gives all ones (the
/// rectangular window); the sign of beta does not matter. Length 1 writes
/// the single value 1.0; a length of 0 or less writes nothing. A beta whose
/// I0 is infinite (|beta| above about 713) or NaN fills the window with NaN.
void kaiser_window(int32_t length, double beta, double* w);

// The earlier order, window first; kept for one release.
[[deprecated("the window comes last: kaiser_window(length, beta, w)")]]
inline void kaiser_window(double* w, int32_t length, double beta) { kaiser_window(length, beta, w); }

/// Kaiser's shape parameter for a stop-band attenuation of `attenuation_db`
/// (positive, in dB):
///   A > 50:        0.1102 (A - 8.7)
///   21 <= A <= 50: 0.5842 (A - 21)^0.4 + 0.07886 (A - 21)
///   A < 21:        0 (the rectangular window already gives about 21 dB)
/// NaN gives NaN.
double kaiser_beta(double attenuation_db);

/// Kaiser's estimate of the order J (J + 1 taps) that reaches
/// `attenuation_db` across a transition band `transition_width` cycles per
/// sample wide:
///   J = ceil((A - 8) / (2.285 * 2 pi * width)),
/// at least 0. Returns -1 when the width is not in (0, 0.5], the
/// attenuation is not finite, or J would exceed 2^31 - 1.
int32_t kaiser_order(double transition_width, double attenuation_db);

}  // namespace sigkit
