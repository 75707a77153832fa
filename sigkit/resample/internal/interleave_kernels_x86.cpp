// Moving samples between interleaved frames and separate arrays in AVX2
// (see interleave_kernels.hpp): whole vectors shuffled, and the samples
// read in checked for infinities and NaNs.

#include "sigkit/resample/internal/interleave_kernels.hpp"
#include "sigkit/resample/internal/output_stores.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

#include <cstring>

namespace sigkit::internal {

namespace {

// Lanes that hold an infinity or a NaN: v - v is NaN there, 0 elsewhere.
__attribute__((target("avx2"))) inline __m256d not_finite(__m256d v) {
    const __m256d d = _mm256_sub_pd(v, v);
    return _mm256_cmp_pd(d, d, _CMP_UNORD_Q);
}

__attribute__((target("avx2"))) bool gather_avx2(const double* from, int64_t stride, int64_t n, double* to) {
    if (stride != 1 && stride != 2 && stride != 4) return plain_interleave_kernels().gather(from, stride, n, to);
    __m256d bad = _mm256_setzero_pd();
    int64_t i = 0;
    if (stride == 1) {
        for (; i + 4 <= n; i += 4) {
            const __m256d v = _mm256_loadu_pd(from + i);
            _mm256_storeu_pd(to + i, v);
            bad = _mm256_or_pd(bad, not_finite(v));
        }
    } else if (stride == 2) {
        // Reads from[2 i .. 2 i + 8): the last group is left to the loop
        // below, which reads no further than from[2 (n - 1)].
        for (; i + 5 <= n; i += 4) {
            const __m256d a = _mm256_loadu_pd(from + 2 * i), b = _mm256_loadu_pd(from + 2 * i + 4);
            // (a0 b0 a2 b2) -> (a0 a2 b0 b2)
            const __m256d v = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xd8);
            _mm256_storeu_pd(to + i, v);
            bad = _mm256_or_pd(bad, not_finite(v));
        }
    } else {
        for (; i + 5 <= n; i += 4) {
            const double* p = from + 4 * i;
            const __m256d lo = _mm256_unpacklo_pd(_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4));       // 0 4 2 6
            const __m256d hi = _mm256_unpacklo_pd(_mm256_loadu_pd(p + 8), _mm256_loadu_pd(p + 12));  // 8 12 10 14
            const __m256d v = _mm256_permute2f128_pd(lo, hi, 0x20);                                  // 0 4 8 12
            _mm256_storeu_pd(to + i, v);
            bad = _mm256_or_pd(bad, not_finite(v));
        }
    }
    const bool rest = plain_interleave_kernels().gather(from + i * stride, stride, n - i, to + i);
    return rest && _mm256_movemask_pd(bad) == 0;
}

__attribute__((target("avx2"))) bool deinterleave2_avx2(const double* from, int64_t count, double* a, double* b) {
    __m256d bad = _mm256_setzero_pd();
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d v0 = _mm256_loadu_pd(from + 2 * i), v1 = _mm256_loadu_pd(from + 2 * i + 4);
        bad = _mm256_or_pd(bad, _mm256_or_pd(not_finite(v0), not_finite(v1)));
        // (a0 b0 a1 b1), (a2 b2 a3 b3) -> (a0 a2 a1 a3), (b0 b2 b1 b3)
        const __m256d lo = _mm256_unpacklo_pd(v0, v1), hi = _mm256_unpackhi_pd(v0, v1);
        _mm256_storeu_pd(a + i, _mm256_permute4x64_pd(lo, 0xd8));
        _mm256_storeu_pd(b + i, _mm256_permute4x64_pd(hi, 0xd8));
    }
    const bool rest = plain_interleave_kernels().deinterleave2(from + 2 * i, count - i, a + i, b + i);
    return rest && _mm256_movemask_pd(bad) == 0;
}

__attribute__((target("avx2"))) bool deinterleave4_avx2(const double* from, int64_t count, double* a, double* b,
                                                        double* c, double* d) {
    __m256d bad = _mm256_setzero_pd();
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double* p = from + 4 * i;
        const __m256d v0 = _mm256_loadu_pd(p), v1 = _mm256_loadu_pd(p + 4);  // a0 b0 c0 d0, a1 b1 c1 d1
        const __m256d v2 = _mm256_loadu_pd(p + 8), v3 = _mm256_loadu_pd(p + 12);
        bad = _mm256_or_pd(bad, _mm256_or_pd(_mm256_or_pd(not_finite(v0), not_finite(v1)),
                                             _mm256_or_pd(not_finite(v2), not_finite(v3))));
        const __m256d ac01 = _mm256_unpacklo_pd(v0, v1), bd01 = _mm256_unpackhi_pd(v0, v1);  // a0 a1 c0 c1
        const __m256d ac23 = _mm256_unpacklo_pd(v2, v3), bd23 = _mm256_unpackhi_pd(v2, v3);  // a2 a3 c2 c3
        _mm256_storeu_pd(a + i, _mm256_permute2f128_pd(ac01, ac23, 0x20));
        _mm256_storeu_pd(b + i, _mm256_permute2f128_pd(bd01, bd23, 0x20));
        _mm256_storeu_pd(c + i, _mm256_permute2f128_pd(ac01, ac23, 0x31));
        _mm256_storeu_pd(d + i, _mm256_permute2f128_pd(bd01, bd23, 0x31));
    }
    const bool rest = plain_interleave_kernels().deinterleave4(from + 4 * i, count - i, a + i, b + i, c + i, d + i);
    return rest && _mm256_movemask_pd(bad) == 0;
}

// Stores v at p: plainly, or with `stream` by two streaming stores (p
// 16-byte aligned), which take no line from memory first.
__attribute__((target("avx2"))) bool deinterleave6_avx2(const double* from, int64_t count, double* const* to) {
    __m256d bad = _mm256_setzero_pd();
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // Four frames of six, as the pairs ab, cd, ef of each (128 bits):
        // v0 = ab0 cd0, v1 = ef0 ab1, v2 = cd1 ef1, v3 = ab2 cd2, v4 = ef2 ab3,
        // v5 = cd3 ef3.
        const double* p = from + 6 * i;
        __m256d v[6];
        for (int k = 0; k < 6; ++k) {
            v[k] = _mm256_loadu_pd(p + 4 * k);
            bad = _mm256_or_pd(bad, not_finite(v[k]));
        }
        const __m256d ab02 = _mm256_permute2f128_pd(v[0], v[3], 0x20), ab13 = _mm256_permute2f128_pd(v[1], v[4], 0x31);
        const __m256d cd02 = _mm256_permute2f128_pd(v[0], v[3], 0x31), cd13 = _mm256_permute2f128_pd(v[2], v[5], 0x20);
        const __m256d ef02 = _mm256_permute2f128_pd(v[1], v[4], 0x20), ef13 = _mm256_permute2f128_pd(v[2], v[5], 0x31);
        _mm256_storeu_pd(to[0] + i, _mm256_unpacklo_pd(ab02, ab13));
        _mm256_storeu_pd(to[1] + i, _mm256_unpackhi_pd(ab02, ab13));
        _mm256_storeu_pd(to[2] + i, _mm256_unpacklo_pd(cd02, cd13));
        _mm256_storeu_pd(to[3] + i, _mm256_unpackhi_pd(cd02, cd13));
        _mm256_storeu_pd(to[4] + i, _mm256_unpacklo_pd(ef02, ef13));
        _mm256_storeu_pd(to[5] + i, _mm256_unpackhi_pd(ef02, ef13));
    }
    double* const rest_to[6] = {to[0] + i, to[1] + i, to[2] + i, to[3] + i, to[4] + i, to[5] + i};
    const bool rest = plain_interleave_kernels().deinterleave6(from + 6 * i, count - i, rest_to);
    return rest && _mm256_movemask_pd(bad) == 0;
}

__attribute__((target("avx2"))) inline void store4(double* p, __m256d v, bool stream) {
    if (stream) {
        _mm_stream_pd(p, _mm256_castpd256_pd128(v));
        _mm_stream_pd(p + 2, _mm256_extractf128_pd(v, 1));
    } else {
        _mm256_storeu_pd(p, v);
    }
}

__attribute__((target("avx2"))) void interleave2_avx2(const double* a, const double* b, int64_t count, double* out,
                                                      bool far) {
    const bool stream = far && streams_at(out);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d x = _mm256_loadu_pd(a + i), y = _mm256_loadu_pd(b + i);
        const __m256d lo = _mm256_unpacklo_pd(x, y), hi = _mm256_unpackhi_pd(x, y);  // a0 b0 a2 b2, a1 b1 a3 b3
        store4(out + 2 * i, _mm256_permute2f128_pd(lo, hi, 0x20), stream);
        store4(out + 2 * i + 4, _mm256_permute2f128_pd(lo, hi, 0x31), stream);
    }
    plain_interleave_kernels().interleave2(a + i, b + i, count - i, out + 2 * i, far);
}

__attribute__((target("avx2"))) void interleave4_avx2(const double* a, const double* b, const double* c,
                                                      const double* d, int64_t count, double* out, bool far) {
    const bool stream = far && streams_at(out);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d va = _mm256_loadu_pd(a + i), vb = _mm256_loadu_pd(b + i);
        const __m256d vc = _mm256_loadu_pd(c + i), vd = _mm256_loadu_pd(d + i);
        const __m256d ab_lo = _mm256_unpacklo_pd(va, vb), ab_hi = _mm256_unpackhi_pd(va, vb);  // a0 b0 a2 b2
        const __m256d cd_lo = _mm256_unpacklo_pd(vc, vd), cd_hi = _mm256_unpackhi_pd(vc, vd);  // c0 d0 c2 d2
        store4(out + 4 * i, _mm256_permute2f128_pd(ab_lo, cd_lo, 0x20), stream);               // a0 b0 c0 d0
        store4(out + 4 * i + 4, _mm256_permute2f128_pd(ab_hi, cd_hi, 0x20), stream);           // a1 b1 c1 d1
        store4(out + 4 * i + 8, _mm256_permute2f128_pd(ab_lo, cd_lo, 0x31), stream);           // a2 b2 c2 d2
        store4(out + 4 * i + 12, _mm256_permute2f128_pd(ab_hi, cd_hi, 0x31), stream);          // a3 b3 c3 d3
    }
    plain_interleave_kernels().interleave4(a + i, b + i, c + i, d + i, count - i, out + 4 * i, far);
}

}  // namespace

const InterleaveKernels* avx2_interleave_kernels() {
    static const InterleaveKernels kernels{gather_avx2,      deinterleave2_avx2, deinterleave4_avx2,
                                           deinterleave6_avx2, interleave2_avx2,   interleave4_avx2};
    return &kernels;
}

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

const InterleaveKernels* avx2_interleave_kernels() { return nullptr; }

}  // namespace sigkit::internal

#endif
