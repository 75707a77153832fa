#pragma once
// Integer-ratio resampling with one windowed-sinc low-pass filter, through
// the library's resampler.
//
// Going down by the ratio, the filter is evaluated only at every ratio-th
// input position; going up, ratio - 1 zeros follow each low-rate sample and
// the filter is evaluated at every position. Both are the resampler's
// definition with the filter used as given (Resampler::create with the caller's coefficients):
// output n is centred on input n * M / L, the filter's delay taken out.

#include <cstdint>

#include "sigkit/core/signal.hpp"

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

/// Converts `input` to output->sample_rate with the filter, as the
/// resampler's whole-signal result: output n is
///   sum over m = 0 .. order ascending of h[m] * s[n M + order/2 - m],
/// s the input with L - 1 zeros after each sample (L / M the reduced ratio
/// of the two records' rates). output->samples must hold
/// output->sample_count doubles; exactly ceil(N L / M) are written, where N
/// is input->sample_count, and output->sample_count must be that. No record
/// field changes. Returns false, having written nothing, when the counts
/// do not match or the resampler cannot be made (out of memory).
bool convert_rate(const sigkit::MonoSignal* input, sigkit::MonoSignal* output, const ResamplingFilter& filter);

}  // namespace sweep
