#pragma once
// Integer-ratio resampling with one windowed-sinc low-pass filter.
//
// Going down by `ratio`, the filter is evaluated only at every ratio-th
// input position (convolve_centered with step = ratio). Going up, ratio - 1
// zeros are put after each low-rate sample (insert_zeros) and the filter is
// evaluated at every position (convolve_centered with step 1).

#include <cstdint>

#include "sigkit/fir/internal/convolution.hpp"
#include "sigkit/wav/signal.hpp"

namespace sweep {

/// The low-pass shared by decimation and interpolation. Both arrays hold
/// order + 1 doubles and belong to the caller, who releases them with
/// std::free; the window is the Hann window that shaped the coefficients.
struct ResamplingFilter {
    int32_t order;
    double* coefficients;
    double* window;
};

/// Designs the filter for `ratio` (at least 1): cut-off 0.45 / ratio and
/// transition width 0.1 / ratio cycles per sample of the high rate, order
/// 3.1 / width rounded, made even (744 for ratio 24, 30 for ratio 1). On an
/// allocation failure both pointers are null; a ratio below 1 gives order
/// -1 and null pointers.
ResamplingFilter design_resampling_filter(int32_t ratio);

/// Adds into output->samples[n], for n < output->sample_count,
///   h[m] * input->samples[n * step + order/2 - m]   for m = 0 .. order,
/// one term at a time in ascending m, skipping the terms whose index falls
/// outside the input (the input counts as zero beyond its ends). Output n is
/// centred on input n * step: the filter's delay is taken out. The output
/// array must hold output->sample_count doubles; no record field changes.
///
/// Computed on the widest vectors the CPU offers, one output per lane, with
/// exactly the doubles of convolve_centered_reference; terms whose input
/// sample is zero are skipped where that provably changes nothing (see
/// sigkit::internal::ZeroSkip).
void convolve_centered(const sigkit::MonoSignal* input, sigkit::MonoSignal* output, const double* h,
                       int32_t order, int32_t step);

/// The same sum computed by the plain loop over every output and every tap:
/// the reference that any faster convolve_centered must match bit for bit.
void convolve_centered_reference(const sigkit::MonoSignal* input, sigkit::MonoSignal* output,
                                 const double* h, int32_t order, int32_t step);

/// convolve_centered on a chosen code path and zero-skip policy, for the
/// tests and the benchmarks; returns the route taken.
sigkit::internal::ConvolutionRoute convolve_centered_with(sigkit::internal::KernelPath path,
                                                          sigkit::internal::ZeroSkip zero_skip,
                                                          const sigkit::MonoSignal* input, sigkit::MonoSignal* output,
                                                          const double* h, int32_t order, int32_t step);

/// Copies low-rate sample n to high-rate position n * ratio; the positions
/// between keep what they hold (zeros in a fresh array). The high-rate array
/// must hold (low->sample_count - 1) * ratio + 1 doubles.
void insert_zeros(const sigkit::MonoSignal* low, sigkit::MonoSignal* high, int32_t ratio);

}  // namespace sweep
