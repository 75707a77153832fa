#pragma once
// The convolution engine behind fir_filter and the programs' centred,
// strided resampling convolution. Not installed: only code built in this
// tree (the library, the programs, the tests and the benchmarks) uses it.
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

namespace sigkit::internal {

/// Which arithmetic code runs.
enum class KernelPath {
    reference,  ///< the plain loop above, one term at a time
    portable,   ///< plain C++ over blocks of outputs; builds for any CPU
    avx2,       ///< 256-bit vectors, x86-64 with AVX2 (chosen at run time)
    avx512,     ///< 512-bit vectors, x86-64 with AVX-512F (chosen at run time)
};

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
    nothing,    ///< no output or no taps: the output is untouched
    reference,  ///< the plain loop ran
    dense,      ///< blocks of outputs, every term kept
    sparse,     ///< blocks of outputs over the non-zero input samples only
};

/// The plain loop above: the reference that every other route matches bit
/// for bit. Indices are computed in 64 bits.
void strided_convolution_reference(const double* x, int32_t x_count, double* out, int32_t out_count,
                                   const double* h, int32_t order, int32_t step, int32_t offset);

/// The same sum computed by `path` (a path this CPU lacks runs as
/// `portable`). Falls back to the plain loop where the blocked order could
/// differ from it: a step below 1, or `out` overlapping `x` or `h`.
ConvolutionRoute strided_convolution(KernelPath path, ZeroSkip zero_skip, const double* x, int32_t x_count,
                                     double* out, int32_t out_count, const double* h, int32_t order,
                                     int32_t step, int32_t offset);

/// Whether this CPU (and this build) can run `path`.
bool kernel_path_supported(KernelPath path);

/// The path that library and programs use: the widest one this CPU
/// supports, picked once at run time; the reference loop in a build
/// configured with SIGKIT_REFERENCE_KERNELS.
KernelPath default_kernel_path();

/// "reference", "portable", "avx2" or "avx512".
const char* kernel_path_name(KernelPath path);

}  // namespace sigkit::internal
