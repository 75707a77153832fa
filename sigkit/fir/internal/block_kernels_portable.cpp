// Block kernels in plain C++: the path for CPUs without a dedicated one.
// The lanes are independent, so a compiler may put them into whatever
// vectors the target has without changing a result.

#include "sigkit/fir/internal/block_kernels.hpp"

namespace sigkit::internal {

namespace {

template <int Lanes>
void dense_block(const double* rows, int64_t row_length, int32_t step, const double* h, int32_t order,
                 double* out) {
    double acc[Lanes];
    for (int k = 0; k < Lanes; ++k) acc[k] = out[k];
    int32_t phase = order % step;
    const double* p = rows + phase * row_length + order / step;
    for (int32_t m = 0; m <= order; ++m) {
        const double hm = h[m];
        for (int k = 0; k < Lanes; ++k) acc[k] = hm * p[k] + acc[k];
        if (phase > 0) {
            --phase;
            p -= row_length;
        } else {
            phase = step - 1;
            p += (step - 1) * row_length - 1;
        }
    }
    for (int k = 0; k < Lanes; ++k) out[k] = acc[k];
}

template <int Lanes>
void sparse_block(const int32_t* nonzero, int32_t count, const double* x, const double* h_centre, int64_t centre,
                  double* out) {
    double acc[Lanes];
    for (int k = 0; k < Lanes; ++k) acc[k] = out[k];
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t j = nonzero[i];
        const double xj = x[j];
        const double* hk = h_centre + (centre - j);
        for (int k = 0; k < Lanes; ++k) acc[k] = hk[k] * xj + acc[k];
    }
    for (int k = 0; k < Lanes; ++k) out[k] = acc[k];
}

constexpr BlockKernels kernels{
    16, 4, dense_block<16>, dense_block<4>, sparse_block<16>, sparse_block<4>,
};

}  // namespace

const BlockKernels& portable_kernels() { return kernels; }

}  // namespace sigkit::internal
