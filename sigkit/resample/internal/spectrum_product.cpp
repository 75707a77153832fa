#include "sigkit/resample/internal/spectrum_product.hpp"

namespace sigkit::internal {

namespace {

void multiply(double* re, double* im, const double* cr, const double* ci, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const double ur = re[i], ui = im[i];
        re[i] = ur * cr[i] - ui * ci[i];
        im[i] = ur * ci[i] + ui * cr[i];
    }
}

}  // namespace

SpectrumProduct plain_spectrum_product() { return multiply; }

SpectrumProduct spectrum_product(KernelPath path) {
    if ((path == KernelPath::avx2 || path == KernelPath::avx512) && kernel_path_supported(KernelPath::avx2)) {
        if (const SpectrumProduct avx2 = avx2_spectrum_product()) return avx2;
    }
    return plain_spectrum_product();
}

}  // namespace sigkit::internal
