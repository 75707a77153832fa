#pragma once
// Moving samples between interleaved frames and separate arrays, per
// instruction set: the FFT stage takes its frames' input out of the
// interleaved buffer and puts its outputs back in interleaved order, and
// the phase runs split a block into its residue streams and write their
// sums in output order. Not installed.
//
// None of them changes a double's value, so every set gives the plain
// functions' doubles.

#include <cstdint>

#include "sigkit/core/cpu.hpp"

namespace sigkit::internal {

struct InterleaveKernels {
    /// to[i] = from[i * stride] for i < n; whether all are finite.
    bool (*gather)(const double* from, int64_t stride, int64_t n, double* to);
    /// a[i] = from[2 i], b[i] = from[2 i + 1] for i < count; whether all
    /// are finite.
    bool (*deinterleave2)(const double* from, int64_t count, double* a, double* b);
    /// (a, b, c, d)[j][i] = from[4 i + j] for i < count; whether all are
    /// finite.
    bool (*deinterleave4)(const double* from, int64_t count, double* a, double* b, double* c, double* d);
    /// to[j][i] = from[6 i + j] for i < count and j < 6; whether all are
    /// finite.
    bool (*deinterleave6)(const double* from, int64_t count, double* const* to);
    /// out[2 i] = a[i], out[2 i + 1] = b[i] for i < count; `far`: past the
    /// caches, where the stores can stream (output_stores.hpp).
    void (*interleave2)(const double* a, const double* b, int64_t count, double* out, bool far);
    /// out[4 i + j] = (a, b, c, d)[j][i] for i < count; `far` likewise.
    void (*interleave4)(const double* a, const double* b, const double* c, const double* d, int64_t count, double* out,
                        bool far);
};

/// The plain loops (every path may use them).
const InterleaveKernels& plain_interleave_kernels();
/// The AVX2 functions, where this build has them (null otherwise); the
/// caller checks that the CPU runs AVX2.
const InterleaveKernels* avx2_interleave_kernels();

/// The set for `path`: AVX2 for the vector paths on a CPU that has it,
/// else the plain loops.
const InterleaveKernels& interleave_kernels(KernelPath path);

}  // namespace sigkit::internal
