#pragma once
// The FFT stage's products of spectra, per instruction set. Not
// installed.
//
// Every set does the plain loop's multiplies and adds in its order in every
// lane (contraction is off and nothing is fused), so every set gives the
// plain loop's doubles.

#include <cstdint>

#include "sigkit/core/cpu.hpp"

namespace sigkit::internal {

/// (re + i im) times (cr + i ci), element by element, into re / im, as
/// (re cr - im ci, re ci + im cr).
using SpectrumProduct = void (*)(double* re, double* im, const double* cr, const double* ci, int64_t n);

/// re / im times (cr + i ci) plus (vr + i vi) times (dr + i di), element
/// by element, into re / im: each product as above, then their sum.
using SpectrumProductSum = void (*)(double* re, double* im, const double* cr, const double* ci, const double* vr,
                                    const double* vi, const double* dr, const double* di, int64_t n);

/// The plain loop (every path may use it).
SpectrumProduct plain_spectrum_product();
SpectrumProductSum plain_spectrum_product_sum();
/// The AVX2 loop, where this build has it (null otherwise); the caller
/// checks that the CPU runs AVX2.
SpectrumProduct avx2_spectrum_product();
SpectrumProductSum avx2_spectrum_product_sum();

/// The product for `path`: AVX2 for the vector paths on a CPU that has it,
/// else the plain loop.
SpectrumProduct spectrum_product(KernelPath path);
SpectrumProductSum spectrum_product_sum(KernelPath path);

}  // namespace sigkit::internal
