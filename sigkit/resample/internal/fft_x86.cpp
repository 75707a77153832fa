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

// The forward transform's last two passes (spans 2 and 1) on every 8
// elements, in registers: the same butterflies as the plain passes, with
// the elements moved between lanes so that each vector operation takes
// one butterfly's operands in every lane.
__attribute__((target("avx2"))) void forward_tail_avx2(double* re, double* im, int64_t n, const double* twr,
                                                       const double* twi) {
    const __m256d w2r = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(twr + 2));
    const __m256d w2i = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(twi + 2));
    const __m256d w1r = _mm256_broadcast_sd(twr + 1), w1i = _mm256_broadcast_sd(twi + 1);
    for (int64_t s = 0; s < n; s += 8) {
        const __m256d r0 = _mm256_loadu_pd(re + s), r1 = _mm256_loadu_pd(re + s + 4);
        const __m256d i0 = _mm256_loadu_pd(im + s), i1 = _mm256_loadu_pd(im + s + 4);
        // Span 2: a = elements 0 1 4 5, b = 2 3 6 7.
        const __m256d ar = _mm256_permute2f128_pd(r0, r1, 0x20), br = _mm256_permute2f128_pd(r0, r1, 0x31);
        const __m256d ai = _mm256_permute2f128_pd(i0, i1, 0x20), bi = _mm256_permute2f128_pd(i0, i1, 0x31);
        const __m256d sr = _mm256_add_pd(ar, br), si = _mm256_add_pd(ai, bi);
        const __m256d dr = _mm256_sub_pd(ar, br), di = _mm256_sub_pd(ai, bi);
        const __m256d tr = _mm256_sub_pd(_mm256_mul_pd(dr, w2r), _mm256_mul_pd(di, w2i));
        const __m256d ti = _mm256_add_pd(_mm256_mul_pd(dr, w2i), _mm256_mul_pd(di, w2r));
        // Span 1: a = elements 0 2 4 6, b = 1 3 5 7.
        const __m256d pr = _mm256_unpacklo_pd(sr, tr), qr = _mm256_unpackhi_pd(sr, tr);
        const __m256d pi = _mm256_unpacklo_pd(si, ti), qi = _mm256_unpackhi_pd(si, ti);
        const __m256d ur = _mm256_add_pd(pr, qr), ui = _mm256_add_pd(pi, qi);
        const __m256d er = _mm256_sub_pd(pr, qr), ei = _mm256_sub_pd(pi, qi);
        const __m256d vr = _mm256_sub_pd(_mm256_mul_pd(er, w1r), _mm256_mul_pd(ei, w1i));
        const __m256d vi = _mm256_add_pd(_mm256_mul_pd(er, w1i), _mm256_mul_pd(ei, w1r));
        // Back in order: 0 1 4 5 and 2 3 6 7, then 0 1 2 3 and 4 5 6 7.
        const __m256d lr = _mm256_unpacklo_pd(ur, vr), hr = _mm256_unpackhi_pd(ur, vr);
        const __m256d li = _mm256_unpacklo_pd(ui, vi), hi = _mm256_unpackhi_pd(ui, vi);
        _mm256_storeu_pd(re + s, _mm256_permute2f128_pd(lr, hr, 0x20));
        _mm256_storeu_pd(re + s + 4, _mm256_permute2f128_pd(lr, hr, 0x31));
        _mm256_storeu_pd(im + s, _mm256_permute2f128_pd(li, hi, 0x20));
        _mm256_storeu_pd(im + s + 4, _mm256_permute2f128_pd(li, hi, 0x31));
    }
}

// The inverse transform's first two passes (spans 1 and 2) the same way.
__attribute__((target("avx2"))) void inverse_head_avx2(double* re, double* im, int64_t n, const double* twr,
                                                       const double* twi) {
    const __m256d w2r = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(twr + 2));
    const __m256d w2i = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(twi + 2));
    const __m256d w1r = _mm256_broadcast_sd(twr + 1), w1i = _mm256_broadcast_sd(twi + 1);
    for (int64_t s = 0; s < n; s += 8) {
        const __m256d r0 = _mm256_loadu_pd(re + s), r1 = _mm256_loadu_pd(re + s + 4);
        const __m256d i0 = _mm256_loadu_pd(im + s), i1 = _mm256_loadu_pd(im + s + 4);
        // Span 1: a = elements 0 4 2 6, b = 1 5 3 7.
        const __m256d ar = _mm256_unpacklo_pd(r0, r1), br = _mm256_unpackhi_pd(r0, r1);
        const __m256d ai = _mm256_unpacklo_pd(i0, i1), bi = _mm256_unpackhi_pd(i0, i1);
        const __m256d tr = _mm256_add_pd(_mm256_mul_pd(br, w1r), _mm256_mul_pd(bi, w1i));
        const __m256d ti = _mm256_sub_pd(_mm256_mul_pd(bi, w1r), _mm256_mul_pd(br, w1i));
        const __m256d sr = _mm256_add_pd(ar, tr), si = _mm256_add_pd(ai, ti);
        const __m256d dr = _mm256_sub_pd(ar, tr), di = _mm256_sub_pd(ai, ti);
        // In order (0 1 2 3, 4 5 6 7), then span 2: a = 0 1 4 5, b = 2 3 6 7.
        const __m256d pr = _mm256_unpacklo_pd(sr, dr), qr = _mm256_unpackhi_pd(sr, dr);
        const __m256d pi = _mm256_unpacklo_pd(si, di), qi = _mm256_unpackhi_pd(si, di);
        const __m256d cr = _mm256_permute2f128_pd(pr, qr, 0x20), er = _mm256_permute2f128_pd(pr, qr, 0x31);
        const __m256d ci = _mm256_permute2f128_pd(pi, qi, 0x20), ei = _mm256_permute2f128_pd(pi, qi, 0x31);
        const __m256d ur = _mm256_add_pd(_mm256_mul_pd(er, w2r), _mm256_mul_pd(ei, w2i));
        const __m256d ui = _mm256_sub_pd(_mm256_mul_pd(ei, w2r), _mm256_mul_pd(er, w2i));
        const __m256d lr = _mm256_add_pd(cr, ur), li = _mm256_add_pd(ci, ui);
        const __m256d hr = _mm256_sub_pd(cr, ur), hi = _mm256_sub_pd(ci, ui);
        _mm256_storeu_pd(re + s, _mm256_permute2f128_pd(lr, hr, 0x20));
        _mm256_storeu_pd(re + s + 4, _mm256_permute2f128_pd(lr, hr, 0x31));
        _mm256_storeu_pd(im + s, _mm256_permute2f128_pd(li, hi, 0x20));
        _mm256_storeu_pd(im + s + 4, _mm256_permute2f128_pd(li, hi, 0x31));
    }
}

}  // namespace

FftEnds avx2_forward_tail() { return forward_tail_avx2; }
FftEnds avx2_inverse_head() { return inverse_head_avx2; }
FftPass avx2_forward_pass() { return forward_avx2; }
FftPass avx2_inverse_pass() { return inverse_avx2; }
FftPass avx512_forward_pass() { return forward_avx512; }
FftPass avx512_inverse_pass() { return inverse_avx512; }

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

FftEnds avx2_forward_tail() { return nullptr; }
FftEnds avx2_inverse_head() { return nullptr; }
FftPass avx2_forward_pass() { return nullptr; }
FftPass avx2_inverse_pass() { return nullptr; }
FftPass avx512_forward_pass() { return nullptr; }
FftPass avx512_inverse_pass() { return nullptr; }

}  // namespace sigkit::internal

#endif
