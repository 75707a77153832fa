// The resampler's phase kernels for x86-64 with AVX2 and with AVX-512F. As
// with the group kernels, the functions carry their instruction set in a
// target attribute, the file builds with the baseline flags and with
// contraction off, and the resampler calls them only after asking the CPU.
//
// A tap is one coefficient broadcast to every lane times 8 consecutive
// stream samples (an unaligned load), then one add. The vectors of one call
// (later runs of periods, other channels) share each broadcast, and they and
// the other phases of the call give the adds independent chains to overlap.

#include <algorithm>

#include "sigkit/resample/internal/kernel_batches.hpp"
#include "sigkit/resample/internal/phase_kernels.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

namespace sigkit::internal {

namespace {

// Phases x runs x channels vectors at once: first the taps every phase of
// the call has, all of them side by side, then each phase's remaining ones
// (the phases of a filter differ by at most one tap).
struct RunsAvx512 {
    template <int Runs, int Channels>
    __attribute__((target("avx512f"), always_inline)) static inline void tap(const double* coefficient, const double* x,
                                                                             int64_t channel_stride, __m512d* acc) {
        const __m512d h = _mm512_set1_pd(*coefficient);
#pragma GCC unroll 8
        for (int c = 0; c < Channels; ++c) {
#pragma GCC unroll 8
            for (int u = 0; u < Runs; ++u) {
                const __m512d product = _mm512_mul_pd(h, _mm512_loadu_pd(x + c * channel_stride + u * phase_lanes));
                acc[u * Channels + c] = _mm512_add_pd(product, acc[u * Channels + c]);
            }
        }
    }

    template <int Phases, int Runs, int Channels>
    __attribute__((target("avx512f"))) static void run(const double* coefficients, const int32_t* offsets,
                                                       const int32_t* phase_first, const double* stream,
                                                       int64_t channel_stride, double* lanes, int32_t lane_channels,
                                                       int64_t phase_doubles) {
        constexpr int vectors = Runs * Channels;
        __m512d acc[Phases * vectors];
#pragma GCC unroll 16
        for (int a = 0; a < Phases * vectors; ++a) acc[a] = _mm512_setzero_pd();
        int32_t common = phase_first[1] - phase_first[0];
#pragma GCC unroll 8
        for (int p = 1; p < Phases; ++p) common = std::min(common, phase_first[p + 1] - phase_first[p]);
        for (int32_t t = 0; t < common; ++t) {
#pragma GCC unroll 8
            for (int p = 0; p < Phases; ++p) {
                const int32_t i = phase_first[p] + t;
                tap<Runs, Channels>(coefficients + i, stream + offsets[i], channel_stride, acc + p * vectors);
            }
        }
#pragma GCC unroll 8
        for (int p = 0; p < Phases; ++p) {
            for (int32_t i = phase_first[p] + common; i < phase_first[p + 1]; ++i) {
                tap<Runs, Channels>(coefficients + i, stream + offsets[i], channel_stride, acc + p * vectors);
            }
        }
#pragma GCC unroll 8
        for (int p = 0; p < Phases; ++p) {
#pragma GCC unroll 8
            for (int u = 0; u < Runs; ++u) {
#pragma GCC unroll 8
                for (int c = 0; c < Channels; ++c) {
                    _mm512_storeu_pd(lanes + p * phase_doubles + (u * lane_channels + c) * phase_lanes,
                                     acc[p * vectors + u * Channels + c]);
                }
            }
        }
    }
};

struct RunsAvx2 {
    template <int Runs, int Channels>
    __attribute__((target("avx2"), always_inline)) static inline void tap(const double* coefficient, const double* x,
                                                                          int64_t channel_stride, __m256d* low,
                                                                          __m256d* high) {
        const __m256d h = _mm256_broadcast_sd(coefficient);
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

    template <int Phases, int Runs, int Channels>
    __attribute__((target("avx2"))) static void run(const double* coefficients, const int32_t* offsets,
                                                    const int32_t* phase_first, const double* stream,
                                                    int64_t channel_stride, double* lanes, int32_t lane_channels,
                                                    int64_t phase_doubles) {
        constexpr int vectors = Runs * Channels;
        __m256d low[Phases * vectors], high[Phases * vectors];
#pragma GCC unroll 8
        for (int a = 0; a < Phases * vectors; ++a) low[a] = high[a] = _mm256_setzero_pd();
        int32_t common = phase_first[1] - phase_first[0];
#pragma GCC unroll 8
        for (int p = 1; p < Phases; ++p) common = std::min(common, phase_first[p + 1] - phase_first[p]);
        for (int32_t t = 0; t < common; ++t) {
#pragma GCC unroll 8
            for (int p = 0; p < Phases; ++p) {
                const int32_t i = phase_first[p] + t;
                tap<Runs, Channels>(coefficients + i, stream + offsets[i], channel_stride, low + p * vectors,
                                    high + p * vectors);
            }
        }
#pragma GCC unroll 8
        for (int p = 0; p < Phases; ++p) {
            for (int32_t i = phase_first[p] + common; i < phase_first[p + 1]; ++i) {
                tap<Runs, Channels>(coefficients + i, stream + offsets[i], channel_stride, low + p * vectors,
                                    high + p * vectors);
            }
        }
#pragma GCC unroll 8
        for (int p = 0; p < Phases; ++p) {
#pragma GCC unroll 8
            for (int u = 0; u < Runs; ++u) {
#pragma GCC unroll 8
                for (int c = 0; c < Channels; ++c) {
                    double* out = lanes + p * phase_doubles + (u * lane_channels + c) * phase_lanes;
                    _mm256_storeu_pd(out, low[p * vectors + u * Channels + c]);
                    _mm256_storeu_pd(out + 4, high[p * vectors + u * Channels + c]);
                }
            }
        }
    }
};

// The instantiation for a batch of p phases, r runs and c channels (each a
// power of two, their product at most Most).
template <class Kernel, int Most>
struct PhaseBatches {
    using Run = decltype(&Kernel::template run<1, 1, 1>);

    template <int P, int R, int C>
    static Run at() {
        if constexpr (P * R * C <= Most) {
            return Kernel::template run<P, R, C>;
        } else {
            return nullptr;
        }
    }
    template <int P, int R>
    static Run with_channels(int32_t c) {
        switch (c) {
            case 8: return at<P, R, 8>();
            case 4: return at<P, R, 4>();
            case 2: return at<P, R, 2>();
            default: return at<P, R, 1>();
        }
    }
    template <int P>
    static Run with_runs(int32_t r, int32_t c) {
        switch (r) {
            case 8: return with_channels<P, 8>(c);
            case 4: return with_channels<P, 4>(c);
            case 2: return with_channels<P, 2>(c);
            default: return with_channels<P, 1>(c);
        }
    }
    static Run pick(int32_t p, int32_t r, int32_t c) {
        switch (p) {
            case 8: return with_runs<8>(r, c);
            case 4: return with_runs<4>(r, c);
            case 2: return with_runs<2>(r, c);
            default: return with_runs<1>(r, c);
        }
    }

    // Runs x channels in batches of the vectors the registers keep; a batch
    // with room to spare takes as many phases as fill it.
    static void run_all(const double* coefficients, const int32_t* offsets, const int32_t* phase_first, int32_t phases,
                        const double* stream, int64_t channel_stride, int32_t runs, int32_t channels, double* lanes,
                        int64_t phase_doubles) {
        for_each_batch(runs, channels, Most, [&](int32_t u, int32_t c, int32_t uu, int32_t cc) {
            const double* from = stream + c * channel_stride + int64_t{u} * phase_lanes;
            double* to = lanes + (int64_t{u} * channels + c) * phase_lanes;
            for (int32_t p = 0; p < phases;) {
                int32_t pp = 1;
                while (pp * 2 * uu * cc <= Most && pp * 2 <= phases - p) pp *= 2;
                pick(pp, uu, cc)(coefficients, offsets, phase_first + p, from, channel_stride, to + p * phase_doubles,
                                 channels, phase_doubles);
                p += pp;
            }
        });
    }
};

}  // namespace

PhaseKernel avx2_phase_kernel() { return PhaseBatches<RunsAvx2, avx2_batch_vectors>::run_all; }
PhaseKernel avx512_phase_kernel() { return PhaseBatches<RunsAvx512, avx512_batch_vectors>::run_all; }

}  // namespace sigkit::internal

#else

namespace sigkit::internal {

PhaseKernel avx2_phase_kernel() { return nullptr; }
PhaseKernel avx512_phase_kernel() { return nullptr; }

}  // namespace sigkit::internal

#endif
