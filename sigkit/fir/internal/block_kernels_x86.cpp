// Block kernels for x86-64 with AVX2 and with AVX-512F. The functions carry
// their instruction set in a target attribute, so this file builds with the
// baseline flags and the engine calls them only after asking the CPU.
//
// Each vector lane is one output. A tap is one broadcast coefficient times
// one vector of inputs, then one add: two roundings, as in the reference
// loop. The build compiles this file with contraction off
// (-ffp-contract=off), without which GCC would fuse the multiply and the add
// (AVX-512F includes fused multiply-add); the exactness tests catch that.
// The lane loops are unrolled so that the accumulators live in registers.

#include "sigkit/fir/internal/block_kernels.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

namespace sigkit::internal {

namespace {

// ---- AVX2: 4 doubles per vector ----

template <int Vectors>
__attribute__((target("avx2"))) void dense_avx2(const double* rows, int64_t row_length, int32_t step,
                                                const double* h, int32_t order, double* out) {
    __m256d acc[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm256_loadu_pd(out + 4 * v);
    int32_t phase = order % step;
    const double* p = rows + phase * row_length + order / step;
    for (int32_t m = 0; m <= order; ++m) {
        const __m256d hm = _mm256_broadcast_sd(h + m);
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v) {
            acc[v] = _mm256_add_pd(_mm256_mul_pd(hm, _mm256_loadu_pd(p + 4 * v)), acc[v]);
        }
        if (phase > 0) {
            --phase;
            p -= row_length;
        } else {
            phase = step - 1;
            p += (step - 1) * row_length - 1;
        }
    }
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) _mm256_storeu_pd(out + 4 * v, acc[v]);
}

template <int Vectors>
__attribute__((target("avx2"))) void sparse_avx2(const int32_t* nonzero, int32_t count, const double* x,
                                                 const double* h_centre, int64_t centre, double* out) {
    __m256d acc[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm256_loadu_pd(out + 4 * v);
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t j = nonzero[i];
        const __m256d xj = _mm256_broadcast_sd(x + j);
        const double* hk = h_centre + (centre - j);
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v) {
            acc[v] = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(hk + 4 * v), xj), acc[v]);
        }
    }
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) _mm256_storeu_pd(out + 4 * v, acc[v]);
}

// ---- AVX-512F: 8 doubles per vector ----

template <int Vectors>
__attribute__((target("avx512f"))) void dense_avx512(const double* rows, int64_t row_length, int32_t step,
                                                     const double* h, int32_t order, double* out) {
    __m512d acc[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm512_loadu_pd(out + 8 * v);
    int32_t phase = order % step;
    const double* p = rows + phase * row_length + order / step;
    for (int32_t m = 0; m <= order; ++m) {
        const __m512d hm = _mm512_set1_pd(h[m]);
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v) {
            acc[v] = _mm512_add_pd(_mm512_mul_pd(hm, _mm512_loadu_pd(p + 8 * v)), acc[v]);
        }
        if (phase > 0) {
            --phase;
            p -= row_length;
        } else {
            phase = step - 1;
            p += (step - 1) * row_length - 1;
        }
    }
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) _mm512_storeu_pd(out + 8 * v, acc[v]);
}

// 64 outputs of a step-1 convolution; output 8k + s is lane k of
// accumulator s. With V(t) the vector x[t], x[t + 8], ..., x[t + 56]
// (row t % 8, column t / 8 of the phase split), accumulator s at tap
// distance d = order - m needs V(s + d): the vector accumulator s uses at d
// is the one accumulator s + 1 uses at d - 1. Eight vectors in a ring of
// registers serve all eight accumulators; each tap loads one new vector and
// one coefficient. The taps run in groups of eight so that the ring slots
// are constants; the first (order + 1) % 8 taps come before, loaded directly.
__attribute__((target("avx512f"))) void window_avx512(const double* rows, int64_t row_length, const double* h,
                                                      int32_t order, double* out) {
    alignas(64) double lanes[64];
    for (int k = 0; k < 8; ++k) {
        for (int s = 0; s < 8; ++s) lanes[8 * s + k] = out[8 * k + s];
    }
    __m512d acc[8];
#pragma GCC unroll 8
    for (int s = 0; s < 8; ++s) acc[s] = _mm512_load_pd(lanes + 8 * s);

    const int32_t lead = (order + 1) % 8;
    for (int32_t m = 0; m < lead; ++m) {
        const __m512d hm = _mm512_set1_pd(h[m]);
        const int64_t d = order - m;
#pragma GCC unroll 8
        for (int s = 0; s < 8; ++s) {
            const int64_t t = s + d;
            const __m512d v = _mm512_loadu_pd(rows + (t & 7) * row_length + (t >> 3));
            acc[s] = _mm512_add_pd(_mm512_mul_pd(hm, v), acc[s]);
        }
    }

    // From here d runs from top (7 modulo 8, or -1 for fewer than 8 taps)
    // down to 0. Slot t % 8 holds V(t).
    const int64_t top = order - lead;
    __m512d ring[8];
#pragma GCC unroll 8
    for (int s = 1; s < 8; ++s) {
        const int64_t t = top + s;
        ring[s - 1] = _mm512_loadu_pd(rows + (t & 7) * row_length + (t >> 3));
    }
    const double* hg = h + lead;  // coefficient of the group's first tap
    for (int64_t group = (top - 7) / 8; group >= 0; --group, hg += 8) {  // none when top is -1
        // Tap i of the group: d = 8 * group + 7 - i, m = order - d.
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            ring[7 - i] = _mm512_loadu_pd(rows + (7 - i) * row_length + group);
            const __m512d hm = _mm512_set1_pd(hg[i]);
#pragma GCC unroll 8
            for (int s = 0; s < 8; ++s) {
                acc[s] = _mm512_add_pd(_mm512_mul_pd(hm, ring[(s + 7 - i) & 7]), acc[s]);
            }
        }
    }

#pragma GCC unroll 8
    for (int s = 0; s < 8; ++s) _mm512_store_pd(lanes + 8 * s, acc[s]);
    for (int k = 0; k < 8; ++k) {
        for (int s = 0; s < 8; ++s) out[8 * k + s] = lanes[8 * s + k];
    }
}

template <int Vectors>
__attribute__((target("avx512f"))) void sparse_avx512(const int32_t* nonzero, int32_t count, const double* x,
                                                      const double* h_centre, int64_t centre, double* out) {
    __m512d acc[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm512_loadu_pd(out + 8 * v);
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t j = nonzero[i];
        const __m512d xj = _mm512_set1_pd(x[j]);
        const double* hk = h_centre + (centre - j);
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v) {
            acc[v] = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(hk + 8 * v), xj), acc[v]);
        }
    }
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) _mm512_storeu_pd(out + 8 * v, acc[v]);
}

// The scans compare bit patterns as integers: no arithmetic on the values.
__attribute__((target("avx512f"))) void scan_values_avx512(const double* x, int64_t count, int64_t* nonzero,
                                                           int64_t* not_finite) {
    const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffffLL);
    const __m512i infinity = _mm512_set1_epi64(0x7ff0000000000000LL);
    int64_t nz = 0, bad = 0, j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m512i bits = _mm512_and_si512(_mm512_loadu_si512(x + j), magnitude);
        nz += __builtin_popcount(_mm512_cmpneq_epi64_mask(bits, _mm512_setzero_si512()));
        bad += __builtin_popcount(_mm512_cmpge_epi64_mask(bits, infinity));
    }
    int64_t tail_nz = 0, tail_bad = 0;
    scan_values_portable(x + j, count - j, &tail_nz, &tail_bad);
    *nonzero = nz + tail_nz;
    *not_finite = bad + tail_bad;
}

__attribute__((target("avx512f"))) bool has_negative_zero_avx512(const double* x, int64_t count) {
    const __m512i minus_zero = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ULL));
    int64_t j = 0;
    for (; j + 8 <= count; j += 8) {
        if (_mm512_cmpeq_epi64_mask(_mm512_loadu_si512(x + j), minus_zero)) return true;
    }
    return has_negative_zero_portable(x + j, count - j);
}

__attribute__((target("avx512f"))) int64_t collect_nonzero_avx512(const double* x, int64_t begin, int64_t end,
                                                                  int32_t* list) {
    const __m512i magnitude = _mm512_set1_epi64(0x7fffffffffffffffLL);
    int64_t found = 0, j = begin;
    for (; j + 8 <= end; j += 8) {
        const __m512i bits = _mm512_and_si512(_mm512_loadu_si512(x + j), magnitude);
        unsigned mask = _mm512_cmpneq_epi64_mask(bits, _mm512_setzero_si512());
        while (mask != 0) {
            list[found++] = static_cast<int32_t>(j + __builtin_ctz(mask));
            mask &= mask - 1;
        }
    }
    return found + collect_nonzero_portable(x, j, end, list + found);
}

// Eight accumulators per block keep both adders busy across the add latency.
constexpr BlockKernels avx2_set{
    32,
    4,
    dense_avx2<8>,
    dense_avx2<1>,
    nullptr,
    sparse_avx2<8>,
    sparse_avx2<1>,
    scan_values_portable,
    has_negative_zero_portable,
    collect_nonzero_portable,
};
constexpr BlockKernels avx512_set{
    64,
    8,
    dense_avx512<8>,
    dense_avx512<1>,
    window_avx512,
    sparse_avx512<8>,
    sparse_avx512<1>,
    scan_values_avx512,
    has_negative_zero_avx512,
    collect_nonzero_avx512,
};
static_assert(avx512_set.wide_lanes <= max_wide_lanes, "padding too small for the widest block");

}  // namespace

const BlockKernels* avx2_kernels() { return &avx2_set; }
const BlockKernels* avx512_kernels() { return &avx512_set; }

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

const BlockKernels* avx2_kernels() { return nullptr; }
const BlockKernels* avx512_kernels() { return nullptr; }

}  // namespace sigkit::internal

#endif
