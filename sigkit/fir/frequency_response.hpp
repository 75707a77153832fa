#pragma once
// The frequency response of a set of FIR coefficients, for checking a
// design against a spectral mask or plotting it.
//
// For coefficients h[0 .. count-1] the response at frequency f (cycles per
// sample: 0.5 is the Nyquist frequency, and the response repeats with
// period 1) is
//   H(f) = sum over n of h[n] * exp(-i 2 pi f n).
// For a symmetric filter of even order J this is exp(-i 2 pi f J/2) times a
// real amplitude: the delay of J/2 samples shows as a linear phase.
//
// Accuracy: each phase 2 pi f n is formed from the exact product f * n
// reduced to one cycle, once every 32 taps, and advanced by an exact
// rotation in between; the sums are taken in blocks of 32 taps. The error
// of H is a small multiple of 1e-16 times sum |h[n]|, so a stop band 200 dB
// below the pass band of a filter of a million taps is still resolved.
// Cost: `count` complex multiply-adds and count / 32 sine-cosine pairs per
// frequency. Nothing is allocated.

#include <complex>
#include <cstdint>

namespace sigkit {

/// |H(f)| at each of the `frequency_count` frequencies (cycles per sample,
/// any finite value) into magnitude[0 .. frequency_count-1]. All arrays
/// belong to the caller. count <= 0 gives 0 everywhere; frequency_count <= 0
/// writes nothing; a non-finite frequency or coefficient gives NaN or
/// infinity where it reaches.
void frequency_response(const double* coefficients, int32_t count, const double* frequencies,
                        int32_t frequency_count, double* magnitude);

/// H(f) itself, as complex values, with the same conventions.
void frequency_response_complex(const double* coefficients, int32_t count, const double* frequencies,
                                int32_t frequency_count, std::complex<double>* response);

}  // namespace sigkit
