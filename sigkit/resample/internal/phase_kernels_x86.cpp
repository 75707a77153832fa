// The resampler's phase kernels for x86-64 with AVX2 and with AVX-512F. As
// with the group kernels, the functions carry their instruction set in a
// target attribute, the file builds with the baseline flags and with
// contraction off, and the resampler calls them only after asking the CPU.
//
// A tap is one coefficient broadcast to every lane times 8 consecutive
// stream samples (an unaligned load), then one add. The vectors of one call
// (later runs of periods, other channels) share each broadcast and give the
// adds independent chains to overlap.

#include "sigkit/resample/internal/kernel_batches.hpp"
#include "sigkit/resample/internal/phase_kernels.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

namespace sigkit::internal {

namespace {

struct RunsAvx512 {
    template <int Runs, int Channels>
    __attribute__((target("avx512f"))) static void run(const double* coefficients, const int32_t* offsets, int32_t taps,
                                                       const double* stream, int64_t channel_stride, double* lanes,
                                                       int32_t lane_channels) {
        __m512d acc[Runs * Channels];
#pragma GCC unroll 16
        for (int a = 0; a < Runs * Channels; ++a) acc[a] = _mm512_setzero_pd();
        for (int32_t t = 0; t < taps; ++t) {
            const __m512d h = _mm512_set1_pd(coefficients[t]);
            const double* x = stream + offsets[t];
#pragma GCC unroll 8
            for (int c = 0; c < Channels; ++c) {
#pragma GCC unroll 8
                for (int u = 0; u < Runs; ++u) {
                    const __m512d product = _mm512_mul_pd(h, _mm512_loadu_pd(x + c * channel_stride + u * phase_lanes));
                    acc[u * Channels + c] = _mm512_add_pd(product, acc[u * Channels + c]);
                }
            }
        }
#pragma GCC unroll 8
        for (int u = 0; u < Runs; ++u) {
#pragma GCC unroll 8
            for (int c = 0; c < Channels; ++c) {
                _mm512_storeu_pd(lanes + (u * lane_channels + c) * phase_lanes, acc[u * Channels + c]);
            }
        }
    }
};

struct RunsAvx2 {
    template <int Runs, int Channels>
    __attribute__((target("avx2"))) static void run(const double* coefficients, const int32_t* offsets, int32_t taps,
                                                    const double* stream, int64_t channel_stride, double* lanes,
                                                    int32_t lane_channels) {
        __m256d low[Runs * Channels], high[Runs * Channels];
#pragma GCC unroll 8
        for (int a = 0; a < Runs * Channels; ++a) low[a] = high[a] = _mm256_setzero_pd();
        for (int32_t t = 0; t < taps; ++t) {
            const __m256d h = _mm256_broadcast_sd(coefficients + t);
            const double* x = stream + offsets[t];
#pragma GCC unroll 8
            for (int c = 0; c < Channels; ++c) {
#pragma GCC unroll 8
                for (int u = 0; u < Runs; ++u) {
                    const double* p = x + c * channel_stride + u * phase_lanes;
                    low[u * Channels + c] = _mm256_add_pd(_mm256_mul_pd(h, _mm256_loadu_pd(p)), low[u * Channels + c]);
                    high[u * Channels + c] =
                        _mm256_add_pd(_mm256_mul_pd(h, _mm256_loadu_pd(p + 4)), high[u * Channels + c]);
                }
            }
        }
#pragma GCC unroll 8
        for (int u = 0; u < Runs; ++u) {
#pragma GCC unroll 8
            for (int c = 0; c < Channels; ++c) {
                double* out = lanes + (u * lane_channels + c) * phase_lanes;
                _mm256_storeu_pd(out, low[u * Channels + c]);
                _mm256_storeu_pd(out + 4, high[u * Channels + c]);
            }
        }
    }
};

// Runs x channels in batches of the vectors each instruction set keeps.
template <class Kernel>
void run_batches(const double* coefficients, const int32_t* offsets, int32_t taps, const double* stream,
                 int64_t channel_stride, int32_t runs, int32_t channels, double* lanes, int32_t most,
                 decltype (&Kernel::template run<1, 1>) (*pick)(int32_t, int32_t)) {
    for_each_batch(runs, channels, most, [&](int32_t u, int32_t c, int32_t uu, int32_t cc) {
        pick(uu, cc)(coefficients, offsets, taps, stream + c * channel_stride + int64_t{u} * phase_lanes,
                     channel_stride, lanes + (int64_t{u} * channels + c) * phase_lanes, channels);
    });
}

void run_avx512(const double* coefficients, const int32_t* offsets, int32_t taps, const double* stream,
                int64_t channel_stride, int32_t runs, int32_t channels, double* lanes) {
    run_batches<RunsAvx512>(coefficients, offsets, taps, stream, channel_stride, runs, channels, lanes,
                            avx512_batch_vectors, pick_avx512<RunsAvx512>);
}

void run_avx2(const double* coefficients, const int32_t* offsets, int32_t taps, const double* stream,
              int64_t channel_stride, int32_t runs, int32_t channels, double* lanes) {
    run_batches<RunsAvx2>(coefficients, offsets, taps, stream, channel_stride, runs, channels, lanes,
                          avx2_batch_vectors, pick_avx2<RunsAvx2>);
}

}  // namespace

PhaseKernel avx2_phase_kernel() { return run_avx2; }
PhaseKernel avx512_phase_kernel() { return run_avx512; }

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

PhaseKernel avx2_phase_kernel() { return nullptr; }
PhaseKernel avx512_phase_kernel() { return nullptr; }

}  // namespace sigkit::internal

#endif
