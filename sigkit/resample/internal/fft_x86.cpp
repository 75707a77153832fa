// The FFT's passes for x86-64 with AVX2 and with AVX-512F: the butterflies
// of fft.cpp's plain passes, 4 or 8 consecutive j at once (spans of at
// least one vector). Each lane takes the plain loop's operations in its
// order: one rounding per multiply, add and subtract (this file is
// compiled with contraction off, and uses no fused instruction).

#include "sigkit/resample/internal/fft.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

namespace sigkit::internal {

namespace {

__attribute__((target("avx2"))) void forward_avx2(double* re, double* im, int64_t n, int64_t h, const double* twr,
                                                  const double* twi) {
    for (int64_t s = 0; s < n; s += 2 * h) {
        for (int64_t j = 0; j < h; j += 4) {
            const __m256d ar = _mm256_loadu_pd(re + s + j), ai = _mm256_loadu_pd(im + s + j);
            const __m256d br = _mm256_loadu_pd(re + s + j + h), bi = _mm256_loadu_pd(im + s + j + h);
            const __m256d wr = _mm256_loadu_pd(twr + h + j), wi = _mm256_loadu_pd(twi + h + j);
            _mm256_storeu_pd(re + s + j, _mm256_add_pd(ar, br));
            _mm256_storeu_pd(im + s + j, _mm256_add_pd(ai, bi));
            const __m256d dr = _mm256_sub_pd(ar, br), di = _mm256_sub_pd(ai, bi);
            _mm256_storeu_pd(re + s + j + h, _mm256_sub_pd(_mm256_mul_pd(dr, wr), _mm256_mul_pd(di, wi)));
            _mm256_storeu_pd(im + s + j + h, _mm256_add_pd(_mm256_mul_pd(dr, wi), _mm256_mul_pd(di, wr)));
        }
    }
}

__attribute__((target("avx2"))) void inverse_avx2(double* re, double* im, int64_t n, int64_t h, const double* twr,
                                                  const double* twi) {
    for (int64_t s = 0; s < n; s += 2 * h) {
        for (int64_t j = 0; j < h; j += 4) {
            const __m256d ar = _mm256_loadu_pd(re + s + j), ai = _mm256_loadu_pd(im + s + j);
            const __m256d br = _mm256_loadu_pd(re + s + j + h), bi = _mm256_loadu_pd(im + s + j + h);
            const __m256d wr = _mm256_loadu_pd(twr + h + j), wi = _mm256_loadu_pd(twi + h + j);
            const __m256d tr = _mm256_add_pd(_mm256_mul_pd(br, wr), _mm256_mul_pd(bi, wi));
            const __m256d ti = _mm256_sub_pd(_mm256_mul_pd(bi, wr), _mm256_mul_pd(br, wi));
            _mm256_storeu_pd(re + s + j, _mm256_add_pd(ar, tr));
            _mm256_storeu_pd(im + s + j, _mm256_add_pd(ai, ti));
            _mm256_storeu_pd(re + s + j + h, _mm256_sub_pd(ar, tr));
            _mm256_storeu_pd(im + s + j + h, _mm256_sub_pd(ai, ti));
        }
    }
}

__attribute__((target("avx512f"))) void forward_avx512(double* re, double* im, int64_t n, int64_t h,
                                                       const double* twr, const double* twi) {
    for (int64_t s = 0; s < n; s += 2 * h) {
        for (int64_t j = 0; j < h; j += 8) {
            const __m512d ar = _mm512_loadu_pd(re + s + j), ai = _mm512_loadu_pd(im + s + j);
            const __m512d br = _mm512_loadu_pd(re + s + j + h), bi = _mm512_loadu_pd(im + s + j + h);
            const __m512d wr = _mm512_loadu_pd(twr + h + j), wi = _mm512_loadu_pd(twi + h + j);
            _mm512_storeu_pd(re + s + j, _mm512_add_pd(ar, br));
            _mm512_storeu_pd(im + s + j, _mm512_add_pd(ai, bi));
            const __m512d dr = _mm512_sub_pd(ar, br), di = _mm512_sub_pd(ai, bi);
            _mm512_storeu_pd(re + s + j + h, _mm512_sub_pd(_mm512_mul_pd(dr, wr), _mm512_mul_pd(di, wi)));
            _mm512_storeu_pd(im + s + j + h, _mm512_add_pd(_mm512_mul_pd(dr, wi), _mm512_mul_pd(di, wr)));
        }
    }
}

__attribute__((target("avx512f"))) void inverse_avx512(double* re, double* im, int64_t n, int64_t h,
                                                       const double* twr, const double* twi) {
    for (int64_t s = 0; s < n; s += 2 * h) {
        for (int64_t j = 0; j < h; j += 8) {
            const __m512d ar = _mm512_loadu_pd(re + s + j), ai = _mm512_loadu_pd(im + s + j);
            const __m512d br = _mm512_loadu_pd(re + s + j + h), bi = _mm512_loadu_pd(im + s + j + h);
            const __m512d wr = _mm512_loadu_pd(twr + h + j), wi = _mm512_loadu_pd(twi + h + j);
            const __m512d tr = _mm512_add_pd(_mm512_mul_pd(br, wr), _mm512_mul_pd(bi, wi));
            const __m512d ti = _mm512_sub_pd(_mm512_mul_pd(bi, wr), _mm512_mul_pd(br, wi));
            _mm512_storeu_pd(re + s + j, _mm512_add_pd(ar, tr));
            _mm512_storeu_pd(im + s + j, _mm512_add_pd(ai, ti));
            _mm512_storeu_pd(re + s + j + h, _mm512_sub_pd(ar, tr));
            _mm512_storeu_pd(im + s + j + h, _mm512_sub_pd(ai, ti));
        }
    }
}

}  // namespace

FftPass avx2_forward_pass() { return forward_avx2; }
FftPass avx2_inverse_pass() { return inverse_avx2; }
FftPass avx512_forward_pass() { return forward_avx512; }
FftPass avx512_inverse_pass() { return inverse_avx512; }

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

FftPass avx2_forward_pass() { return nullptr; }
FftPass avx2_inverse_pass() { return nullptr; }
FftPass avx512_forward_pass() { return nullptr; }
FftPass avx512_inverse_pass() { return nullptr; }

}  // namespace sigkit::internal

#endif
