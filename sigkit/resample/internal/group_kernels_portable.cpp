// The resampler's group kernel in plain C++: the path for CPUs without a
// dedicated one. The 8 lanes are independent, so a compiler may put them
// into whatever vectors the target has without changing a result.

#include "sigkit/resample/internal/group_kernels.hpp"

namespace sigkit::internal {

namespace {

// `Sums` groups at once, group a reading x_at[a][-t * frame_stride]: each
// row's 8 coefficients times one input sample, added to the group's 8
// running sums. The sums are kept as four pairs, which compilers map onto
// two-lane vectors (or wider) without shuffling.
template <int Sums>
void groups(const double* table, int32_t rows, const double* const* x_at, int64_t frame_stride, double* sums_out) {
    double pairs[4][Sums][2];
    const double* x[Sums];
    for (int a = 0; a < Sums; ++a) {
        x[a] = x_at[a];
        for (int p = 0; p < 4; ++p) pairs[p][a][0] = pairs[p][a][1] = 0.0;
    }
    for (int32_t t = 0; t < rows; ++t) {
        const double* coefficients = table + int64_t{t} * group_lanes;
        for (int a = 0; a < Sums; ++a) {
            const double xv = *x[a];
            x[a] -= frame_stride;
            for (int p = 0; p < 4; ++p) {
                for (int k = 0; k < 2; ++k) pairs[p][a][k] = coefficients[2 * p + k] * xv + pairs[p][a][k];
            }
        }
    }
    for (int a = 0; a < Sums; ++a) {
        for (int p = 0; p < 4; ++p) {
            for (int k = 0; k < 2; ++k) sums_out[a * group_lanes + 2 * p + k] = pairs[p][a][k];
        }
    }
}

void run(const double* table, int32_t rows, const double* x_top, int64_t repeat_stride, int64_t frame_stride,
         int32_t repeats, int32_t channels, double* lanes) {
    // Two groups at a time (16 running sums): enough independent sums to
    // hide the latency of the adds on two-lane vectors, few enough to stay
    // in registers.
    const int64_t count = int64_t{repeats} * channels;
    for (int64_t i = 0; i < count; i += 2) {
        const double* x_at[2] = {x_top, x_top};
        for (int64_t j = 0; j < 2 && i + j < count; ++j) {
            const int64_t r = (i + j) / channels, c = (i + j) % channels;
            x_at[j] = x_top + r * repeat_stride + c;
        }
        if (count - i >= 2) {
            groups<2>(table, rows, x_at, frame_stride, lanes + i * group_lanes);
        } else {
            groups<1>(table, rows, x_at, frame_stride, lanes + i * group_lanes);
        }
    }
}

}  // namespace

GroupKernel portable_group_kernel() { return run; }

}  // namespace sigkit::internal
