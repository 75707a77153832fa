#include "programs/common/resampling.hpp"

#include <cstdint>
#include <cstdlib>

#include "programs/common/allocation.hpp"
#include "sigkit/fir/design.hpp"
#include "sigkit/fir/internal/convolution.hpp"
#include "sigkit/fir/window.hpp"

namespace sweep {

ResamplingFilter design_resampling_filter(int32_t ratio) {
    ResamplingFilter filter{-1, nullptr, nullptr};
    if (ratio < 1) return filter;
    const double r = static_cast<double>(ratio);
    const double cutoff = 0.45 / r;
    const double width = 0.1 / r;
    const int32_t taps_estimate = static_cast<int32_t>(3.1 / width + 0.5);
    int32_t order = taps_estimate - 1;
    if (order % 2 == 1) order = order + 1;

    filter.order = order;
    filter.coefficients = allocate_doubles(order + 1);
    filter.window = allocate_doubles(order + 1);
    if (!filter.coefficients || !filter.window) {
        std::free(filter.coefficients);
        std::free(filter.window);
        filter.coefficients = nullptr;
        filter.window = nullptr;
        return filter;
    }
    sigkit::hann_window(filter.window, order + 1);
    sigkit::design_lowpass(cutoff, order, filter.coefficients, filter.window);
    return filter;
}

void convolve_centered_reference(const sigkit::MonoSignal* input, sigkit::MonoSignal* output,
                                 const double* h, int32_t order, int32_t step) {
    const int64_t input_count = input->sample_count;
    const int64_t half = order / 2;
    for (int32_t n = 0; n < output->sample_count; ++n) {
        for (int32_t m = 0; m <= order; ++m) {
            const int64_t idx = static_cast<int64_t>(n) * step + half - m;
            if (0 <= idx && idx < input_count) {
                output->samples[n] = h[m] * input->samples[idx] + output->samples[n];
            }
        }
    }
}

sigkit::internal::ConvolutionRoute convolve_centered_with(sigkit::internal::KernelPath path,
                                                          sigkit::internal::ZeroSkip zero_skip,
                                                          const sigkit::MonoSignal* input, sigkit::MonoSignal* output,
                                                          const double* h, int32_t order, int32_t step) {
    // Output n, tap m reads input n * step + order/2 - m.
    return sigkit::internal::strided_convolution(path, zero_skip, input->samples, input->sample_count,
                                                 output->samples, output->sample_count, h, order, step, order / 2);
}

void convolve_centered(const sigkit::MonoSignal* input, sigkit::MonoSignal* output, const double* h,
                       int32_t order, int32_t step) {
#ifdef SIGKIT_REFERENCE_KERNELS
    convolve_centered_reference(input, output, h, order, step);
#else
    // Blocks of neighbouring outputs on the widest vectors the CPU has;
    // on sweepcycle's zero-stuffed signal only the non-zero samples are
    // visited.
    convolve_centered_with(sigkit::internal::default_kernel_path(), sigkit::internal::ZeroSkip::automatic, input,
                           output, h, order, step);
#endif
}

void insert_zeros(const sigkit::MonoSignal* low, sigkit::MonoSignal* high, int32_t ratio) {
    for (int32_t n = 0; n < low->sample_count; ++n) {
        high->samples[static_cast<int64_t>(n) * ratio] = low->samples[n];
    }
}

}  // namespace sweep
