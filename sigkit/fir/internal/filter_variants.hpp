#pragma once
// fir_filter's plain loop and fir_filter on a chosen code path, for the
// tests and the benchmarks. Not installed.

#include <cstdint>

#include "sigkit/fir/internal/convolution.hpp"

namespace sigkit::internal {

/// fir_filter computed one term at a time: for each output n, for
/// m = 0 .. min(order, n) ascending, output[n] = h[m] * input[n - m] + output[n].
/// Every other way of computing fir_filter must give exactly these doubles.
void fir_filter_reference(const double* input, double* output, int32_t count, const double* coefficients,
                          int32_t order);

/// fir_filter on `path` with the zero-skip policy `zero_skip`; returns the
/// route taken.
ConvolutionRoute fir_filter_with(KernelPath path, ZeroSkip zero_skip, const double* input, double* output,
                                 int32_t count, const double* coefficients, int32_t order);

}  // namespace sigkit::internal
