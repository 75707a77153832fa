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

// Two passes in one: spans h and q = h / 2 of the forward transform, or q
// and h of the inverse, on the four elements s + j, s + j + q, s + j + h,
// s + j + h + q that they combine, kept in registers between the passes.
// Each element gets the operations of the two single passes in their
// order, so the doubles are theirs; memory is read and written once
// instead of twice.
#define SIGKIT_FFT_FUSED(NAME, TARGET, V, LOAD, STORE, ADD, SUB, MUL, WIDTH)                                      \
    __attribute__((target(TARGET))) void NAME##_forward2(double* re, double* im, int64_t n, int64_t h,             \
                                                        const double* twr, const double* twi) {                   \
        const int64_t q = h / 2;                                                                                   \
        for (int64_t s = 0; s < n; s += 2 * h) {                                                                   \
            for (int64_t j = 0; j < q; j += WIDTH) {                                                               \
                double* r = re + s + j;                                                                            \
                double* i = im + s + j;                                                                            \
                const V x0r = LOAD(r), x0i = LOAD(i), x1r = LOAD(r + q), x1i = LOAD(i + q);                        \
                const V x2r = LOAD(r + h), x2i = LOAD(i + h), x3r = LOAD(r + h + q), x3i = LOAD(i + h + q);        \
                /* span h: (x0, x2) with w_h[j], (x1, x3) with w_h[j + q] */                                       \
                const V war = LOAD(twr + h + j), wai = LOAD(twi + h + j);                                          \
                const V wbr = LOAD(twr + h + j + q), wbi = LOAD(twi + h + j + q);                                  \
                const V a0r = ADD(x0r, x2r), a0i = ADD(x0i, x2i);                                                  \
                const V d0r = SUB(x0r, x2r), d0i = SUB(x0i, x2i);                                                  \
                const V a2r = SUB(MUL(d0r, war), MUL(d0i, wai)), a2i = ADD(MUL(d0r, wai), MUL(d0i, war));          \
                const V a1r = ADD(x1r, x3r), a1i = ADD(x1i, x3i);                                                  \
                const V d1r = SUB(x1r, x3r), d1i = SUB(x1i, x3i);                                                  \
                const V a3r = SUB(MUL(d1r, wbr), MUL(d1i, wbi)), a3i = ADD(MUL(d1r, wbi), MUL(d1i, wbr));          \
                /* span q: (a0, a1) and (a2, a3), both with w_q[j] */                                              \
                const V wcr = LOAD(twr + q + j), wci = LOAD(twi + q + j);                                          \
                STORE(r, ADD(a0r, a1r));                                                                           \
                STORE(i, ADD(a0i, a1i));                                                                           \
                const V e0r = SUB(a0r, a1r), e0i = SUB(a0i, a1i);                                                  \
                STORE(r + q, SUB(MUL(e0r, wcr), MUL(e0i, wci)));                                                   \
                STORE(i + q, ADD(MUL(e0r, wci), MUL(e0i, wcr)));                                                   \
                STORE(r + h, ADD(a2r, a3r));                                                                       \
                STORE(i + h, ADD(a2i, a3i));                                                                       \
                const V e2r = SUB(a2r, a3r), e2i = SUB(a2i, a3i);                                                  \
                STORE(r + h + q, SUB(MUL(e2r, wcr), MUL(e2i, wci)));                                               \
                STORE(i + h + q, ADD(MUL(e2r, wci), MUL(e2i, wcr)));                                               \
            }                                                                                                      \
        }                                                                                                          \
    }                                                                                                              \
    __attribute__((target(TARGET))) void NAME##_inverse2(double* re, double* im, int64_t n, int64_t h,             \
                                                        const double* twr, const double* twi) {                   \
        const int64_t q = h / 2;                                                                                   \
        for (int64_t s = 0; s < n; s += 2 * h) {                                                                   \
            for (int64_t j = 0; j < q; j += WIDTH) {                                                               \
                double* r = re + s + j;                                                                            \
                double* i = im + s + j;                                                                            \
                const V x0r = LOAD(r), x0i = LOAD(i), x1r = LOAD(r + q), x1i = LOAD(i + q);                        \
                const V x2r = LOAD(r + h), x2i = LOAD(i + h), x3r = LOAD(r + h + q), x3i = LOAD(i + h + q);        \
                /* span q: (x0, x1) and (x2, x3), both with w_q[j] */                                              \
                const V wcr = LOAD(twr + q + j), wci = LOAD(twi + q + j);                                          \
                const V t1r = ADD(MUL(x1r, wcr), MUL(x1i, wci)), t1i = SUB(MUL(x1i, wcr), MUL(x1r, wci));          \
                const V a0r = ADD(x0r, t1r), a0i = ADD(x0i, t1i), a1r = SUB(x0r, t1r), a1i = SUB(x0i, t1i);        \
                const V t3r = ADD(MUL(x3r, wcr), MUL(x3i, wci)), t3i = SUB(MUL(x3i, wcr), MUL(x3r, wci));          \
                const V a2r = ADD(x2r, t3r), a2i = ADD(x2i, t3i), a3r = SUB(x2r, t3r), a3i = SUB(x2i, t3i);        \
                /* span h: (a0, a2) with w_h[j], (a1, a3) with w_h[j + q] */                                       \
                const V war = LOAD(twr + h + j), wai = LOAD(twi + h + j);                                          \
                const V wbr = LOAD(twr + h + j + q), wbi = LOAD(twi + h + j + q);                                  \
                const V u2r = ADD(MUL(a2r, war), MUL(a2i, wai)), u2i = SUB(MUL(a2i, war), MUL(a2r, wai));          \
                STORE(r, ADD(a0r, u2r));                                                                           \
                STORE(i, ADD(a0i, u2i));                                                                           \
                STORE(r + h, SUB(a0r, u2r));                                                                       \
                STORE(i + h, SUB(a0i, u2i));                                                                       \
                const V u3r = ADD(MUL(a3r, wbr), MUL(a3i, wbi)), u3i = SUB(MUL(a3i, wbr), MUL(a3r, wbi));          \
                STORE(r + q, ADD(a1r, u3r));                                                                       \
                STORE(i + q, ADD(a1i, u3i));                                                                       \
                STORE(r + h + q, SUB(a1r, u3r));                                                                   \
                STORE(i + h + q, SUB(a1i, u3i));                                                                   \
            }                                                                                                      \
        }                                                                                                          \
    }

SIGKIT_FFT_FUSED(avx2, "avx2", __m256d, _mm256_loadu_pd, _mm256_storeu_pd, _mm256_add_pd, _mm256_sub_pd,
                 _mm256_mul_pd, 4)
SIGKIT_FFT_FUSED(avx512, "avx512f", __m512d, _mm512_loadu_pd, _mm512_storeu_pd, _mm512_add_pd, _mm512_sub_pd,
                 _mm512_mul_pd, 8)

#undef SIGKIT_FFT_FUSED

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
FftPass avx2_forward_pair() { return avx2_forward2; }
FftPass avx2_inverse_pair() { return avx2_inverse2; }
FftPass avx512_forward_pair() { return avx512_forward2; }
FftPass avx512_inverse_pair() { return avx512_inverse2; }

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

FftEnds avx2_forward_tail() { return nullptr; }
FftEnds avx2_inverse_head() { return nullptr; }
FftPass avx2_forward_pass() { return nullptr; }
FftPass avx2_inverse_pass() { return nullptr; }
FftPass avx512_forward_pass() { return nullptr; }
FftPass avx512_inverse_pass() { return nullptr; }
FftPass avx2_forward_pair() { return nullptr; }
FftPass avx2_inverse_pair() { return nullptr; }
FftPass avx512_forward_pair() { return nullptr; }
FftPass avx512_inverse_pair() { return nullptr; }

}  // namespace sigkit::internal

#endif
