#include "sigkit/fir/filter.hpp"

#include "sigkit/fir/internal/convolution.hpp"

namespace sigkit {

namespace internal {

void fir_filter_reference(const double* input, double* output, int32_t count, const double* coefficients,
                          int32_t order) {
    // Written as the filter is defined: every tap of every output, with the
    // index test inside the tap loop. Every other route must match it bit
    // for bit.
    for (int32_t n = 0; n < count; ++n) {
        for (int64_t m = 0; m <= order; ++m) {
            if (n - m >= 0) output[n] = coefficients[m] * input[n - m] + output[n];
        }
    }
}

ConvolutionRoute fir_filter_with(KernelPath path, ZeroSkip zero_skip, const double* input, double* output,
                                 int32_t count, const double* coefficients, int32_t order, int64_t workspace_limit) {
    // Output n reads input n - m: the engine's convolution with step 1 and
    // no offset, whose index test keeps exactly the terms with m <= n.
    return strided_convolution(path, zero_skip, input, count, output, count, coefficients, order, 1, 0,
                               workspace_limit);
}

}  // namespace internal

void fir_filter(const double* input, int32_t count, const double* coefficients, int32_t order, double* output) {
#ifdef SIGKIT_REFERENCE_KERNELS
    internal::fir_filter_reference(input, output, count, coefficients, order);
#else
    internal::fir_filter_with(sigkit::default_kernel_path(), internal::ZeroSkip::automatic, input, output, count,
                              coefficients, order);
#endif
}

}  // namespace sigkit
