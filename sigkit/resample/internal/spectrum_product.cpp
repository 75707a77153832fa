/*
 * Multiplies spectra kept as separate real and imaginary arrays, in place, and chooses the loop
 * that does it. The selectors hand out function pointers, so the choice is made apart from the
 * loops over the elements. The plain loops serve as the fallback and also finish the last few
 * elements of the AVX2 loops.
 */
#include "sigkit/resample/internal/spectrum_product.hpp"

namespace sigkit::internal {

namespace {

void multiply(double* re, double* im, const double* cr, const double* ci, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        // Copied first because re[i] is overwritten before im[i] is computed: (1 + 2i)(3 + 4i)
        // gives -5 and 1 * 4 + 2 * 3 = 10, not -5 * 4 + 6.
        const double ur = re[i], ui = im[i];
        re[i] = ur * cr[i] - ui * ci[i];
        im[i] = ur * ci[i] + ui * cr[i];
    }
}

void multiply_sum(double* re, double* im, const double* cr, const double* ci, const double* vr, const double* vi,
                  const double* dr, const double* di, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const double pr = re[i] * cr[i] - im[i] * ci[i], pi = re[i] * ci[i] + im[i] * cr[i];
        const double qr = vr[i] * dr[i] - vi[i] * di[i], qi = vr[i] * di[i] + vi[i] * dr[i];
        re[i] = pr + qr;
        im[i] = pi + qi;
    }
}

}  // namespace

SpectrumProduct plain_spectrum_product() { return multiply; }
SpectrumProductSum plain_spectrum_product_sum() { return multiply_sum; }

SpectrumProduct spectrum_product(KernelPath path) {
    if ((path == KernelPath::avx2 || path == KernelPath::avx512) && kernel_path_supported(KernelPath::avx2)) {
        // Null when the build has no AVX2 loop, even if the CPU could run one.
        if (const SpectrumProduct avx2 = avx2_spectrum_product()) return avx2;
    }
    return plain_spectrum_product();
}

SpectrumProductSum spectrum_product_sum(KernelPath path) {
    if ((path == KernelPath::avx2 || path == KernelPath::avx512) && kernel_path_supported(KernelPath::avx2)) {
        if (const SpectrumProductSum avx2 = avx2_spectrum_product_sum()) return avx2;
    }
    return plain_spectrum_product_sum();
}

}  // namespace sigkit::internal
