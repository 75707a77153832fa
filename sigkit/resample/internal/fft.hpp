#pragma once
// The library's own FFT: complex, radix 2, sizes 2^1 .. 2^16, data in split
// form (real parts in one array, imaginary parts in another). Not
// installed.
//
// The same doubles on every machine: the order of the butterflies is fixed,
// each butterfly is separate multiplies and adds (contraction is off, and
// nothing calls fma), and the twiddle factors exp(-2 pi i k / n) come from
// the library's double-double sine (no C library), rounded once to double.
// The vector paths run the same butterflies on the same operands, several
// lanes at once: every element sees the same operations in the same order
// as in the plain loop, so every path gives the plain loop's doubles.
//
// forward() is decimation in frequency: natural order in, bit-reversed
// order out. inverse() is decimation in time with the conjugate twiddles:
// bit-reversed order in, natural order out, times n (no scaling). A
// convolution multiplies the two spectra element by element in the
// bit-reversed order and never reorders anything.

#include <cstdint>

#include "sigkit/core/cpu.hpp"
#include "sigkit/core/internal/aligned_array.hpp"

namespace sigkit::internal {

class Fft {
public:
    /// The largest size's log2.
    static constexpr int32_t max_log2 = 16;

    /// Makes the twiddle table for size 2^log2 (1 .. max_log2); false when
    /// out of memory or out of range. Call it in round-to-nearest.
    bool build(int32_t log2);

    int64_t size() const { return size_; }

    /// In place, re[0 .. n) and im[0 .. n): natural order in, the DFT
    /// X[k] = sum_j x[j] exp(-2 pi i j k / n) out in bit-reversed order.
    void forward(double* re, double* im, KernelPath path) const;

    /// In place: the bit-reversed spectrum in, n times the inverse DFT out
    /// in natural order.
    void inverse(double* re, double* im, KernelPath path) const;

    /// The twiddles, for the vector paths: stage with butterfly span h
    /// (1, 2, 4 .. n/2) uses entries [h, 2h), entry h + j being
    /// exp(-2 pi i j / (2h)).
    const double* twiddle_re() const { return twiddle_re_.data(); }
    const double* twiddle_im() const { return twiddle_im_.data(); }

private:
    int64_t size_ = 0;
    AlignedArray twiddle_re_, twiddle_im_;
};

/// Index i of a size-2^log2 array with its bits reversed.
int64_t bit_reversed(int64_t i, int32_t log2);

// The passes, one per instruction set (fft_x86.cpp); null where the build
// has none. span is the butterfly span h; the arrays hold n doubles.
using FftPass = void (*)(double* re, double* im, int64_t n, int64_t span, const double* twiddle_re,
                         const double* twiddle_im);
// The spans 2 and 1 together (the forward transform's last two passes,
// the inverse's first two), for sizes of 8 and more.
using FftEnds = void (*)(double* re, double* im, int64_t n, const double* twiddle_re, const double* twiddle_im);
FftEnds avx2_forward_tail();
FftEnds avx2_inverse_head();
FftPass avx2_forward_pass();
FftPass avx2_inverse_pass();
FftPass avx512_forward_pass();
FftPass avx512_inverse_pass();
// Two passes in one, the spans h and h / 2 (h the argument), for
// h / 2 of at least one vector.
FftPass avx2_forward_pair();
FftPass avx2_inverse_pair();
FftPass avx512_forward_pair();
FftPass avx512_inverse_pair();

}  // namespace sigkit::internal
