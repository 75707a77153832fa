// The FFT stage's product of two spectra in AVX2 (see spectrum_product.hpp).

#include "sigkit/resample/internal/spectrum_product.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

namespace sigkit::internal {

namespace {

// The target attribute enables AVX2 for this function alone, so it may run only after the CPU
// check in spectrum_product.
__attribute__((target("avx2"))) void multiply_avx2(double* re, double* im, const double* cr, const double* ci,
                                                   int64_t n) {
    int64_t i = 0;
    // Whole groups of four only: n = 10 takes i = 0 and 4 here and leaves 2 elements for the tail.
    for (; i + 4 <= n; i += 4) {
        // Unaligned loads, so the arrays need no particular alignment. All four are read before
        // either store, which keeps the old re for the imaginary part.
        const __m256d ur = _mm256_loadu_pd(re + i), ui = _mm256_loadu_pd(im + i);
        const __m256d vr = _mm256_loadu_pd(cr + i), vi = _mm256_loadu_pd(ci + i);
        // Separate multiplies and a subtract, each rounded, as in the plain loop; a fused
        // operation would round once and could change the last bit.
        _mm256_storeu_pd(re + i, _mm256_sub_pd(_mm256_mul_pd(ur, vr), _mm256_mul_pd(ui, vi)));
        _mm256_storeu_pd(im + i, _mm256_add_pd(_mm256_mul_pd(ur, vi), _mm256_mul_pd(ui, vr)));
    }
    // The 0 to 3 elements left over; with n below 4 this does all the work.
    plain_spectrum_product()(re + i, im + i, cr + i, ci + i, n - i);
}

__attribute__((target("avx2"))) void multiply_sum_avx2(double* re, double* im, const double* cr, const double* ci,
                                                       const double* vr, const double* vi, const double* dr,
                                                       const double* di, int64_t n) {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d ur = _mm256_loadu_pd(re + i), ui = _mm256_loadu_pd(im + i);
        const __m256d c_r = _mm256_loadu_pd(cr + i), c_i = _mm256_loadu_pd(ci + i);
        const __m256d wr = _mm256_loadu_pd(vr + i), wi = _mm256_loadu_pd(vi + i);
        const __m256d d_r = _mm256_loadu_pd(dr + i), d_i = _mm256_loadu_pd(di + i);
        const __m256d pr = _mm256_sub_pd(_mm256_mul_pd(ur, c_r), _mm256_mul_pd(ui, c_i));
        const __m256d pi = _mm256_add_pd(_mm256_mul_pd(ur, c_i), _mm256_mul_pd(ui, c_r));
        const __m256d qr = _mm256_sub_pd(_mm256_mul_pd(wr, d_r), _mm256_mul_pd(wi, d_i));
        const __m256d qi = _mm256_add_pd(_mm256_mul_pd(wr, d_i), _mm256_mul_pd(wi, d_r));
        // Each product is completed before the two are added, since regrouping the four terms
        // could round differently from the plain loop.
        _mm256_storeu_pd(re + i, _mm256_add_pd(pr, qr));
        _mm256_storeu_pd(im + i, _mm256_add_pd(pi, qi));
    }
    plain_spectrum_product_sum()(re + i, im + i, cr + i, ci + i, vr + i, vi + i, dr + i, di + i, n - i);
}

}  // namespace

// Returning the pointer runs no AVX2 instruction; only calling through it does.
SpectrumProduct avx2_spectrum_product() { return multiply_avx2; }
SpectrumProductSum avx2_spectrum_product_sum() { return multiply_sum_avx2; }

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

// Null sends the selectors to the plain loops, so other compilers and processors still link and
// run.
SpectrumProduct avx2_spectrum_product() { return nullptr; }
SpectrumProductSum avx2_spectrum_product_sum() { return nullptr; }

}  // namespace sigkit::internal

#endif
