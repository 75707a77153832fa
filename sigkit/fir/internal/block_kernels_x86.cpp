// Block kernels for x86-64 with AVX2 and with AVX-512F. The functions carry
// their instruction set in a target attribute, so this file builds with the
// baseline flags and the engine calls them only after asking the CPU.
//
// Each vector lane is one output. A tap is one broadcast coefficient times
// one vector of inputs, then one add: two roundings, as in the reference
// loop. The build compiles this file with contraction off
// (-ffp-contract=off), without which GCC would fuse the multiply and the add
// (AVX-512F includes fused multiply-add); the exactness tests catch that.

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
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm256_loadu_pd(out + 4 * v);
    int32_t phase = order % step;
    const double* p = rows + phase * row_length + order / step;
    for (int32_t m = 0; m <= order; ++m) {
        const __m256d hm = _mm256_broadcast_sd(h + m);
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
    for (int v = 0; v < Vectors; ++v) _mm256_storeu_pd(out + 4 * v, acc[v]);
}

template <int Vectors>
__attribute__((target("avx2"))) void sparse_avx2(const int32_t* nonzero, int32_t count, const double* x,
                                                 const double* h_centre, int64_t centre, double* out) {
    __m256d acc[Vectors];
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm256_loadu_pd(out + 4 * v);
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t j = nonzero[i];
        const __m256d xj = _mm256_broadcast_sd(x + j);
        const double* hk = h_centre + (centre - j);
        for (int v = 0; v < Vectors; ++v) {
            acc[v] = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(hk + 4 * v), xj), acc[v]);
        }
    }
    for (int v = 0; v < Vectors; ++v) _mm256_storeu_pd(out + 4 * v, acc[v]);
}

// ---- AVX-512F: 8 doubles per vector ----

template <int Vectors>
__attribute__((target("avx512f"))) void dense_avx512(const double* rows, int64_t row_length, int32_t step,
                                                     const double* h, int32_t order, double* out) {
    __m512d acc[Vectors];
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm512_loadu_pd(out + 8 * v);
    int32_t phase = order % step;
    const double* p = rows + phase * row_length + order / step;
    for (int32_t m = 0; m <= order; ++m) {
        const __m512d hm = _mm512_set1_pd(h[m]);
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
    for (int v = 0; v < Vectors; ++v) _mm512_storeu_pd(out + 8 * v, acc[v]);
}

template <int Vectors>
__attribute__((target("avx512f"))) void sparse_avx512(const int32_t* nonzero, int32_t count, const double* x,
                                                      const double* h_centre, int64_t centre, double* out) {
    __m512d acc[Vectors];
    for (int v = 0; v < Vectors; ++v) acc[v] = _mm512_loadu_pd(out + 8 * v);
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t j = nonzero[i];
        const __m512d xj = _mm512_set1_pd(x[j]);
        const double* hk = h_centre + (centre - j);
        for (int v = 0; v < Vectors; ++v) {
            acc[v] = _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(hk + 8 * v), xj), acc[v]);
        }
    }
    for (int v = 0; v < Vectors; ++v) _mm512_storeu_pd(out + 8 * v, acc[v]);
}

// Eight accumulators per block keep both adders busy across the add latency.
constexpr BlockKernels avx2_set{
    32, 4, dense_avx2<8>, dense_avx2<1>, sparse_avx2<8>, sparse_avx2<1>,
};
constexpr BlockKernels avx512_set{
    64, 8, dense_avx512<8>, dense_avx512<1>, sparse_avx512<8>, sparse_avx512<1>,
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
