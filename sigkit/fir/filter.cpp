#include "sigkit/fir/filter.hpp"

namespace sigkit {

void fir_filter(const double* input, double* output, int32_t count, const double* coefficients,
                int32_t order) {
    for (int32_t n = 0; n < count; ++n) {
        for (int32_t m = 0; m <= order && m <= n; ++m) {
            output[n] = coefficients[m] * input[n - m] + output[n];
        }
    }
}

}  // namespace sigkit
