#pragma once
// The plain direct-form loop that fir_filter must match bit for bit. Kept
// for the tests and benchmarks; not installed.

#include <cstdint>

namespace sigkit::internal {

/// fir_filter computed one term at a time: for each output n, for
/// m = 0 .. min(order, n) ascending, output[n] = h[m] * input[n - m] + output[n].
void fir_filter_reference(const double* input, double* output, int32_t count, const double* coefficients,
                          int32_t order);

}  // namespace sigkit::internal
