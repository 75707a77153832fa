#pragma once
// Causal direct-form FIR filtering of a whole signal in memory.

#include <cstdint>

namespace sigkit {

/// Adds the filtered `input` into `output`:
///   output[n] = h[m] * input[n - m] + output[n]  for m = 0 .. order, n - m >= 0,
/// one term at a time in ascending m. The result is accumulated, not stored:
/// pass a zero-filled `output` for the plain filtered signal.
///
/// `input` and `output` hold `count` doubles and must not overlap;
/// `coefficients` holds order + 1 doubles. All three belong to the caller;
/// nothing is allocated. The filter starts from rest (samples before index 0
/// count as 0), no delay is taken out (a symmetric design of even order J
/// puts output[n] at input[n - J/2]), and the last J samples of the full
/// convolution's tail are not computed. count <= 0 or order < 0 leaves
/// `output` untouched.
void fir_filter(const double* input, int32_t count, const double* coefficients, int32_t order, double* output);

// The earlier order, output second; kept for one release.
[[deprecated("the output comes last: fir_filter(input, count, coefficients, order, output)")]]
inline void fir_filter(const double* input, double* output, int32_t count, const double* coefficients,
                       int32_t order) {
    fir_filter(input, count, coefficients, order, output);
}

}  // namespace sigkit
