#pragma once
// The convolution engine behind fir_filter and the stateful FIR filter.
// Not installed. This header is also the engine's one seam for the tests
// and the benchmarks: every route, path and working-space limit can be
// forced from here and compared with the plain loop.
//
// Every route computes exactly the doubles of the plain loop
//
//   for n in [0, out_count):
//     for m = 0 .. order, ascending:
//       idx = n * step + offset - m
//       if 0 <= idx < x_count: out[n] = h[m] * x[idx] + out[n]
//
// (a multiply rounded to double, then an add rounded to double; never a
// fused multiply-add). The fast routes get their speed by computing many
// neighbouring outputs at once, one output per vector lane, each lane still
// adding its own terms one at a time in ascending m. Nothing is ever summed
// across the taps of one output in another order.

#include <cstdint>

#include "sigkit/core/cpu.hpp"

namespace sigkit::internal {

/// Whether terms whose input sample is exactly zero may be left out.
///
/// Leaving out h[m] * 0.0 changes nothing when every coefficient is finite
/// (the term is then +0 or -0), the running sum never is -0.0 (true when the
/// output starts at anything but -0.0: under round-to-nearest a sum is -0.0
/// only when both addends are), and the rounding mode is round-to-nearest.
/// The engine checks those conditions on every call and otherwise keeps
/// every term.
enum class ZeroSkip {
    automatic,  ///< skip zeros when allowed and at most half the input is non-zero
    never,      ///< keep every term
    always,     ///< skip zeros whenever allowed, however dense the input
};

/// What a call actually did, for tests and benchmarks.
enum class ConvolutionRoute {
    nothing,                  ///< no output or no taps: the output is untouched
    reference,                ///< the plain loop ran
    dense,                    ///< blocks of outputs over a phase split of the input, every term kept
    dense_without_workspace,  ///< the split was refused its room: step 1 blocks straight on the input, larger steps one output at a time
    sparse,                   ///< blocks of outputs over the non-zero input samples only
};

/// The most working space one call takes, in bytes, unless told otherwise.
/// It grows with the filter (about 16 bytes a tap for the sparse route) and
/// with the step (about 640 bytes a unit of step for strided blocks); small
/// filters and steps work on the stack. Calls that would need more than the
/// limit, or that the heap refuses, take a route without working space and
/// give the same doubles.
constexpr int64_t default_workspace_limit = int64_t{64} << 20;

/// The plain loop above: the reference that every other route matches bit
/// for bit. Indices are computed in 64 bits.
void strided_convolution_reference(const double* x, int32_t x_count, double* out, int32_t out_count,
                                   const double* h, int32_t order, int32_t step, int32_t offset);

/// The same sum computed by `path` (a path this CPU lacks runs as
/// `portable`). Falls back to the plain loop where the blocked order could
/// differ from it: a step below 1, or `out` overlapping `x` or `h`. Takes
/// at most `workspace_limit` bytes of working space (see
/// default_workspace_limit); 0 forces the routes that need none.
ConvolutionRoute strided_convolution(KernelPath path, ZeroSkip zero_skip, const double* x, int32_t x_count,
                                     double* out, int32_t out_count, const double* h, int32_t order,
                                     int32_t step, int32_t offset,
                                     int64_t workspace_limit = default_workspace_limit);

/// fir_filter computed one term at a time, written as the filter is
/// defined: for each output n, for m = 0 .. order ascending, if n - m >= 0,
/// output[n] = h[m] * input[n - m] + output[n]. Every other way of computing
/// fir_filter must give exactly these doubles.
void fir_filter_reference(const double* input, double* output, int32_t count, const double* coefficients,
                          int32_t order);

/// fir_filter on `path` with the zero-skip policy `zero_skip`: the engine's
/// convolution with step 1 and no offset. Returns the route taken.
ConvolutionRoute fir_filter_with(KernelPath path, ZeroSkip zero_skip, const double* input, double* output,
                                 int32_t count, const double* coefficients, int32_t order,
                                 int64_t workspace_limit = default_workspace_limit);

}  // namespace sigkit::internal
