#pragma once
// The FFT stage's work around its transforms, per instruction set: taking a
// frame's input out of the interleaved buffer (one channel, or one or two
// channels' samples in one pass), the product of two spectra,
// and putting a frame's outputs back in interleaved order. Not installed.
//
// None of them changes a double's value except the product, which does
// the plain loop's multiplies and adds in its order in every lane, so every
// set gives the plain functions' doubles.

#include <cstdint>

#include "sigkit/core/cpu.hpp"

namespace sigkit::internal {

struct FftFrameKernels {
    /// to[i] = from[i * stride] for i < n; whether all are finite.
    bool (*gather)(const double* from, int64_t stride, int64_t n, double* to);
    /// (re + i im) times (cr + i ci), element by element, into re / im, as
    /// (re cr - im ci, re ci + im cr).
    void (*multiply)(double* re, double* im, const double* cr, const double* ci, int64_t n);
    /// a[i] = from[2 i], b[i] = from[2 i + 1] for i < count; whether all
    /// are finite.
    bool (*deinterleave2)(const double* from, int64_t count, double* a, double* b);
    /// (a, b, c, d)[j][i] = from[4 i + j] for i < count; whether all are
    /// finite.
    bool (*deinterleave4)(const double* from, int64_t count, double* a, double* b, double* c, double* d);
    /// out[2 i] = a[i], out[2 i + 1] = b[i] for i < count; `far`: past the
    /// caches, where the stores can stream (output_stores.hpp).
    void (*interleave2)(const double* a, const double* b, int64_t count, double* out, bool far);
    /// out[4 i + j] = (a, b, c, d)[j][i] for i < count; `far` likewise.
    void (*interleave4)(const double* a, const double* b, const double* c, const double* d, int64_t count, double* out,
                        bool far);
};

/// The plain loops (every path may use them).
const FftFrameKernels& plain_fft_frame_kernels();
/// The AVX2 functions, where this build has them (null otherwise); the
/// caller checks that the CPU runs AVX2.
const FftFrameKernels* avx2_fft_frame_kernels();

/// The set for `path`: AVX2 for the vector paths on a CPU that has it,
/// else the plain loops.
const FftFrameKernels& fft_frame_kernels(KernelPath path);

}  // namespace sigkit::internal
