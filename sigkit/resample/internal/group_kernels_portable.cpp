// The resampler's group kernel in plain C++: the path for CPUs without a
// dedicated one. The 8 lanes are independent, so a compiler may put them
// into whatever vectors the target has without changing a result.

#include "sigkit/resample/internal/group_kernels.hpp"

namespace sigkit::internal {

namespace {

template <int Repeats, int Channels>
void groups(const double* table, int32_t rows, const double* x_top, int64_t repeat_stride, int64_t frame_stride,
            double* lanes, int32_t lane_channels) {
    double acc[Repeats][Channels][group_lanes];
    for (int r = 0; r < Repeats; ++r) {
        for (int c = 0; c < Channels; ++c) {
            for (int s = 0; s < group_lanes; ++s) acc[r][c][s] = 0.0;
        }
    }
    const double* x = x_top;
    for (int32_t t = 0; t < rows; ++t, x -= frame_stride) {
        const double* coefficients = table + int64_t{t} * group_lanes;
        for (int r = 0; r < Repeats; ++r) {
            for (int c = 0; c < Channels; ++c) {
                const double xv = x[r * repeat_stride + c];
#pragma GCC unroll 8
                for (int s = 0; s < group_lanes; ++s) acc[r][c][s] = coefficients[s] * xv + acc[r][c][s];
            }
        }
    }
    for (int r = 0; r < Repeats; ++r) {
        for (int c = 0; c < Channels; ++c) {
            for (int s = 0; s < group_lanes; ++s) lanes[(r * lane_channels + c) * group_lanes + s] = acc[r][c][s];
        }
    }
}

void run(const double* table, int32_t rows, const double* x_top, int64_t repeat_stride, int64_t frame_stride,
         int32_t repeats, int32_t channels, double* lanes) {
    // Up to four groups at a time: enough independent sums to hide the
    // latency of the adds.
    for (int32_t c = 0; c < channels;) {
        const int32_t cc = channels - c >= 4 ? 4 : channels - c >= 2 ? 2 : 1;
        for (int32_t r = 0; r < repeats;) {
            const int32_t rr = cc == 4 ? 1 : cc == 2 ? (repeats - r >= 2 ? 2 : 1) : (repeats - r >= 4 ? 4 : repeats - r >= 2 ? 2 : 1);
            const double* x = x_top + r * repeat_stride + c;
            double* out = lanes + (int64_t{r} * channels + c) * group_lanes;
            switch (rr * 8 + cc) {
                case 1 * 8 + 4: groups<1, 4>(table, rows, x, repeat_stride, frame_stride, out, channels); break;
                case 1 * 8 + 2: groups<1, 2>(table, rows, x, repeat_stride, frame_stride, out, channels); break;
                case 2 * 8 + 2: groups<2, 2>(table, rows, x, repeat_stride, frame_stride, out, channels); break;
                case 4 * 8 + 1: groups<4, 1>(table, rows, x, repeat_stride, frame_stride, out, channels); break;
                case 2 * 8 + 1: groups<2, 1>(table, rows, x, repeat_stride, frame_stride, out, channels); break;
                default: groups<1, 1>(table, rows, x, repeat_stride, frame_stride, out, channels); break;
            }
            r += rr;
        }
        c += cc;
    }
}

}  // namespace

GroupKernel portable_group_kernel() { return run; }

}  // namespace sigkit::internal
