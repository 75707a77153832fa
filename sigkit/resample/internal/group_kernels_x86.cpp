// The resampler's group kernels for x86-64 with AVX2 and with AVX-512F. The
// functions carry their instruction set in a target attribute, so this file
// builds with the baseline flags and the resampler calls them only after
// asking the CPU.
//
// A tap is one vector of 8 coefficients (one per lane) times one input
// sample broadcast to all lanes, then one add: two roundings, as the
// definition has them. The build compiles this file with contraction off
// (-ffp-contract=off), without which GCC would fuse the multiply and the
// add; the exactness tests catch that. Several groups share each
// coefficient vector (the same outputs of other channels, or of later
// periods of the ratio), which keeps the loads per tap low and gives the
// adds independent chains to overlap.

#include "sigkit/resample/internal/group_kernels.hpp"
#include "sigkit/resample/internal/kernel_batches.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

namespace sigkit::internal {

namespace {

// ---- AVX-512F: a group is one vector ----

struct GroupsAvx512 {
    template <int Repeats, int Channels>
    __attribute__((target("avx512f"))) static void run(const double* table, int32_t rows, const double* x_top,
                                                       int64_t repeat_stride, int64_t frame_stride, double* lanes,
                                                       int32_t lane_channels) {
        __m512d acc[Repeats * Channels];
#pragma GCC unroll 16
        for (int a = 0; a < Repeats * Channels; ++a) acc[a] = _mm512_setzero_pd();
        const double* x[Repeats];
#pragma GCC unroll 8
        for (int r = 0; r < Repeats; ++r) x[r] = x_top + r * repeat_stride;
        for (int32_t t = 0; t < rows; ++t) {
            const __m512d coefficients = _mm512_load_pd(table + int64_t{t} * group_lanes);
#pragma GCC unroll 8
            for (int r = 0; r < Repeats; ++r) {
#pragma GCC unroll 8
                for (int c = 0; c < Channels; ++c) {
                    const __m512d product = _mm512_mul_pd(coefficients, _mm512_set1_pd(x[r][c]));
                    acc[r * Channels + c] = _mm512_add_pd(product, acc[r * Channels + c]);
                }
                x[r] -= frame_stride;
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < Repeats; ++r) {
#pragma GCC unroll 8
            for (int c = 0; c < Channels; ++c) {
                _mm512_storeu_pd(lanes + (r * lane_channels + c) * group_lanes, acc[r * Channels + c]);
            }
        }
    }
};

// ---- AVX2: a group is two vectors ----

struct GroupsAvx2 {
    template <int Repeats, int Channels>
    __attribute__((target("avx2"))) static void run(const double* table, int32_t rows, const double* x_top,
                                                    int64_t repeat_stride, int64_t frame_stride, double* lanes,
                                                    int32_t lane_channels) {
        __m256d low[Repeats * Channels], high[Repeats * Channels];
#pragma GCC unroll 8
        for (int a = 0; a < Repeats * Channels; ++a) low[a] = high[a] = _mm256_setzero_pd();
        const double* x[Repeats];
#pragma GCC unroll 8
        for (int r = 0; r < Repeats; ++r) x[r] = x_top + r * repeat_stride;
        for (int32_t t = 0; t < rows; ++t) {
            const __m256d c_low = _mm256_load_pd(table + int64_t{t} * group_lanes);
            const __m256d c_high = _mm256_load_pd(table + int64_t{t} * group_lanes + 4);
#pragma GCC unroll 8
            for (int r = 0; r < Repeats; ++r) {
#pragma GCC unroll 8
                for (int c = 0; c < Channels; ++c) {
                    const __m256d xv = _mm256_broadcast_sd(x[r] + c);
                    low[r * Channels + c] = _mm256_add_pd(_mm256_mul_pd(c_low, xv), low[r * Channels + c]);
                    high[r * Channels + c] = _mm256_add_pd(_mm256_mul_pd(c_high, xv), high[r * Channels + c]);
                }
                x[r] -= frame_stride;
            }
        }
#pragma GCC unroll 8
        for (int r = 0; r < Repeats; ++r) {
#pragma GCC unroll 8
            for (int c = 0; c < Channels; ++c) {
                double* out = lanes + (r * lane_channels + c) * group_lanes;
                _mm256_storeu_pd(out, low[r * Channels + c]);
                _mm256_storeu_pd(out + 4, high[r * Channels + c]);
            }
        }
    }
};

// Repeats x channels in batches of the vectors each instruction set keeps.
template <class Kernel>
void run_batches(const double* table, int32_t rows, const double* x_top, int64_t repeat_stride, int64_t frame_stride,
                 int32_t repeats, int32_t channels, double* lanes, int32_t most,
                 decltype (&Kernel::template run<1, 1>) (*pick)(int32_t, int32_t)) {
    for_each_batch(repeats, channels, most, [&](int32_t r, int32_t c, int32_t rr, int32_t cc) {
        pick(rr, cc)(table, rows, x_top + r * repeat_stride + c, repeat_stride, frame_stride,
                     lanes + (int64_t{r} * channels + c) * group_lanes, channels);
    });
}

void run_avx512(const double* table, int32_t rows, const double* x_top, int64_t repeat_stride, int64_t frame_stride,
                int32_t repeats, int32_t channels, double* lanes) {
    run_batches<GroupsAvx512>(table, rows, x_top, repeat_stride, frame_stride, repeats, channels, lanes,
                              avx512_batch_vectors, pick_avx512<GroupsAvx512>);
}

void run_avx2(const double* table, int32_t rows, const double* x_top, int64_t repeat_stride, int64_t frame_stride,
              int32_t repeats, int32_t channels, double* lanes) {
    run_batches<GroupsAvx2>(table, rows, x_top, repeat_stride, frame_stride, repeats, channels, lanes,
                            avx2_batch_vectors, pick_avx2<GroupsAvx2>);
}

}  // namespace

GroupKernel avx2_group_kernel() { return run_avx2; }
GroupKernel avx512_group_kernel() { return run_avx512; }

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

GroupKernel avx2_group_kernel() { return nullptr; }
GroupKernel avx512_group_kernel() { return nullptr; }

}  // namespace sigkit::internal

#endif
