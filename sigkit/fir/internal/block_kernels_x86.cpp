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
    for (int64_t m = 0; m <= order; ++m) {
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

// The window block on 256-bit vectors: 6 accumulators of 4 lanes (24
// outputs), output 6k + s in lane k of accumulator s, the input split into
// 6 phases; 6 accumulators and a ring of 6 inputs fit the 16 registers.
// Otherwise as window_avx512 below.
__attribute__((target("avx2"))) void window_avx2(const double* rows, int64_t row_length, const double* h,
                                                 int32_t order, double* out) {
    constexpr int phases = 6;
    double lanes[24];
    for (int k = 0; k < 4; ++k) {
        for (int s = 0; s < phases; ++s) lanes[4 * s + k] = out[phases * k + s];
    }
    __m256d acc[phases];
#pragma GCC unroll 6
    for (int s = 0; s < phases; ++s) acc[s] = _mm256_loadu_pd(lanes + 4 * s);

    const int32_t lead = (order + 1) % phases;
    for (int32_t m = 0; m < lead; ++m) {
        const __m256d hm = _mm256_broadcast_sd(h + m);
        const int64_t d = order - m;
#pragma GCC unroll 6
        for (int s = 0; s < phases; ++s) {
            const int64_t t = s + d;
            const __m256d v = _mm256_loadu_pd(rows + (t % phases) * row_length + t / phases);
            acc[s] = _mm256_add_pd(_mm256_mul_pd(hm, v), acc[s]);
        }
    }

    // From here d runs from top (5 modulo 6, or -1 for fewer than 6 taps)
    // down to 0. Slot t % 6 holds V(t).
    const int64_t top = order - lead;
    __m256d ring[phases];
#pragma GCC unroll 6
    for (int s = 1; s < phases; ++s) {
        const int64_t t = top + s;
        ring[s - 1] = _mm256_loadu_pd(rows + (t % phases) * row_length + t / phases);
    }
    const double* hg = h + lead;
    for (int64_t group = (top - (phases - 1)) / phases; group >= 0; --group, hg += phases) {
#pragma GCC unroll 6
        for (int i = 0; i < phases; ++i) {
            ring[phases - 1 - i] = _mm256_loadu_pd(rows + (phases - 1 - i) * row_length + group);
            const __m256d hm = _mm256_broadcast_sd(hg + i);
#pragma GCC unroll 6
            for (int s = 0; s < phases; ++s) {
                acc[s] = _mm256_add_pd(_mm256_mul_pd(hm, ring[(s + phases - 1 - i) % phases]), acc[s]);
            }
        }
    }

#pragma GCC unroll 6
    for (int s = 0; s < phases; ++s) _mm256_storeu_pd(lanes + 4 * s, acc[s]);
    for (int k = 0; k < 4; ++k) {
        for (int s = 0; s < phases; ++s) out[phases * k + s] = lanes[4 * s + k];
    }
}

// ---- AVX-512F: 8 doubles per vector ----

// One round of a step > 1 block: the taps whose inputs start at column q of
// rows top, top - 1, ..., top - taps + 1, where q % 8 == Shift. `row` points
// at column q - Shift of row top (64-byte aligned). Each vector of eight
// lanes is put together from two aligned loads with a two-source permute;
// a plain load at column q would straddle two cache lines in seven cases of
// eight, and those split loads cost more than the permute.
template <int Vectors, int Shift>
__attribute__((target("avx512f"), always_inline)) inline void strided_round(__m512d* acc, const double* row,
                                                                            int64_t row_length, const double* h,
                                                                            int32_t taps) {
    const __m512i pick = _mm512_setr_epi64(Shift, Shift + 1, Shift + 2, Shift + 3, Shift + 4, Shift + 5, Shift + 6,
                                           Shift + 7);  // lanes Shift.. of a, then the first of b
    for (int32_t i = 0; i < taps; ++i, row -= row_length) {
        const __m512d hm = _mm512_set1_pd(h[i]);
        __m512d a[Vectors + 1];
#pragma GCC unroll 16
        for (int v = 0; v < Vectors + (Shift != 0 ? 1 : 0); ++v) a[v] = _mm512_load_pd(row + 8 * v);
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v) {
            __m512d x = a[v];
            if (Shift != 0) x = _mm512_permutex2var_pd(a[v], pick, a[v + 1]);
            acc[v] = _mm512_add_pd(_mm512_mul_pd(hm, x), acc[v]);
        }
    }
}

template <int Vectors>
__attribute__((target("avx512f"))) void dense_avx512(const double* rows, int64_t row_length, int32_t step,
                                                     const double* h, int32_t order, double* out) {
    __m512d acc[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm512_loadu_pd(out + 8 * v);
    if (step == 1) {
        // A sliding window over the input itself: tap m reads rows[order - m + k].
        const double* p = rows + order;
        for (int64_t m = 0; m <= order; ++m, --p) {
            const __m512d hm = _mm512_set1_pd(h[m]);
#pragma GCC unroll 16
            for (int v = 0; v < Vectors; ++v) {
                acc[v] = _mm512_add_pd(_mm512_mul_pd(hm, _mm512_loadu_pd(p + 8 * v)), acc[v]);
            }
        }
    } else {
        // d = order - m runs down from order; d = q * step + r reads column q
        // of row r. Rounds of equal q, highest first, rows from high to low.
        int32_t m = 0;
        for (int64_t q = order / step; q >= 0; --q) {
            const int32_t top = q == order / step ? order % step : step - 1;
            const double* row = rows + top * row_length + (q & ~int64_t{7});
            switch (q & 7) {
                case 0: strided_round<Vectors, 0>(acc, row, row_length, h + m, top + 1); break;
                case 1: strided_round<Vectors, 1>(acc, row, row_length, h + m, top + 1); break;
                case 2: strided_round<Vectors, 2>(acc, row, row_length, h + m, top + 1); break;
                case 3: strided_round<Vectors, 3>(acc, row, row_length, h + m, top + 1); break;
                case 4: strided_round<Vectors, 4>(acc, row, row_length, h + m, top + 1); break;
                case 5: strided_round<Vectors, 5>(acc, row, row_length, h + m, top + 1); break;
                case 6: strided_round<Vectors, 6>(acc, row, row_length, h + m, top + 1); break;
                default: strided_round<Vectors, 7>(acc, row, row_length, h + m, top + 1); break;
            }
            m += top + 1;
        }
    }
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) _mm512_storeu_pd(out + 8 * v, acc[v]);
}

// Transposes the 8 x 8 doubles in v[0..7] (v[i] lane j becomes v[j] lane i)
// with two-source permutes: pairs of rows, then 128-bit pieces, then
// 256-bit halves.
__attribute__((target("avx512f"))) inline void transpose_8x8(__m512d v[8]) {
    const __m512i even = _mm512_setr_epi64(0, 8, 2, 10, 4, 12, 6, 14);
    const __m512i odd = _mm512_setr_epi64(1, 9, 3, 11, 5, 13, 7, 15);
    const __m512i low_pieces = _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13);
    const __m512i high_pieces = _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15);
    __m512d t[8], u[8];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm512_permutex2var_pd(v[2 * i], even, v[2 * i + 1]);
        t[2 * i + 1] = _mm512_permutex2var_pd(v[2 * i], odd, v[2 * i + 1]);
    }
    u[0] = _mm512_permutex2var_pd(t[0], low_pieces, t[2]);
    u[1] = _mm512_permutex2var_pd(t[0], high_pieces, t[2]);
    u[2] = _mm512_permutex2var_pd(t[1], low_pieces, t[3]);
    u[3] = _mm512_permutex2var_pd(t[1], high_pieces, t[3]);
    u[4] = _mm512_permutex2var_pd(t[4], low_pieces, t[6]);
    u[5] = _mm512_permutex2var_pd(t[4], high_pieces, t[6]);
    u[6] = _mm512_permutex2var_pd(t[5], low_pieces, t[7]);
    u[7] = _mm512_permutex2var_pd(t[5], high_pieces, t[7]);
    v[0] = _mm512_permutex2var_pd(u[0], low_pieces, u[4]);
    v[4] = _mm512_permutex2var_pd(u[0], high_pieces, u[4]);
    v[2] = _mm512_permutex2var_pd(u[1], low_pieces, u[5]);
    v[6] = _mm512_permutex2var_pd(u[1], high_pieces, u[5]);
    v[1] = _mm512_permutex2var_pd(u[2], low_pieces, u[6]);
    v[5] = _mm512_permutex2var_pd(u[2], high_pieces, u[6]);
    v[3] = _mm512_permutex2var_pd(u[3], low_pieces, u[7]);
    v[7] = _mm512_permutex2var_pd(u[3], high_pieces, u[7]);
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
    __m512d acc[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) acc[k] = _mm512_loadu_pd(out + 8 * k);
    transpose_8x8(acc);  // acc[s] lane k = out[8k + s]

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

    transpose_8x8(acc);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) _mm512_storeu_pd(out + 8 * k, acc[k]);
}

// The phase split in tiles of eight phases by eight positions through the
// transpose; whatever is left over (fewer than eight phases, ragged ends)
// one value at a time.
__attribute__((target("avx512f"))) void split_phases_avx512(const double* x, int64_t used, int32_t phases,
                                                            int64_t row_length, double* rows) {
    // Positions q whose whole row of `phases` inputs lies inside x[0 .. used).
    const int64_t whole = used / phases;
    const int32_t tiled_phases = phases / 8 * 8;
    const int64_t tiled_positions = whole / 8 * 8;
    for (int64_t q = 0; q < tiled_positions; q += 8) {
        for (int32_t r = 0; r < tiled_phases; r += 8) {
            __m512d v[8];
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) v[i] = _mm512_loadu_pd(x + (q + i) * phases + r);
            transpose_8x8(v);  // v[j] lane i = x[(q + i) * phases + r + j]
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) _mm512_storeu_pd(rows + (r + j) * row_length + q, v[j]);
        }
        for (int32_t r = tiled_phases; r < phases; ++r) {
            for (int64_t i = q; i < q + 8; ++i) rows[r * row_length + i] = x[i * phases + r];
        }
    }
    for (int64_t e = tiled_positions * phases; e < used; ++e) rows[(e % phases) * row_length + e / phases] = x[e];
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
    window_avx2,
    24,
    6,
    sparse_avx2<8>,
    sparse_avx2<1>,
    scan_values_portable,
    has_negative_zero_portable,
    collect_nonzero_portable,
    split_phases_portable,
};
constexpr BlockKernels avx512_set{
    64,
    8,
    dense_avx512<8>,
    dense_avx512<1>,
    window_avx512,
    64,
    8,
    sparse_avx512<8>,
    sparse_avx512<1>,
    scan_values_avx512,
    has_negative_zero_avx512,
    collect_nonzero_avx512,
    split_phases_avx512,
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
