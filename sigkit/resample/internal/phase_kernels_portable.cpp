// The resampler's phase kernel in plain C++: the path for CPUs without a
// dedicated one. The 8 lanes are independent, so a compiler may put them
// into whatever vectors the target has without changing a result.

#include "sigkit/resample/internal/phase_kernels.hpp"

namespace sigkit::internal {

namespace {

// `Sums` vectors at once, vector a reading its samples at x_at[a] +
// offsets[t]: one coefficient times each of 8 consecutive samples, added to
// the vector's 8 running sums.
template <int Sums>
void runs(const double* coefficients, const int32_t* offsets, int32_t taps, const double* const* x_at,
          double* sums_out) {
    double sums[Sums][phase_lanes];
    for (int a = 0; a < Sums; ++a) {
        for (int s = 0; s < phase_lanes; ++s) sums[a][s] = 0.0;
    }
    for (int32_t t = 0; t < taps; ++t) {
        const double h = coefficients[t];
        for (int a = 0; a < Sums; ++a) {
            const double* x = x_at[a] + offsets[t];
            for (int s = 0; s < phase_lanes; ++s) sums[a][s] = h * x[s] + sums[a][s];
        }
    }
    for (int a = 0; a < Sums; ++a) {
        for (int s = 0; s < phase_lanes; ++s) sums_out[a * phase_lanes + s] = sums[a][s];
    }
}

// One phase's runs x channels, two vectors at a time (16 running sums), as
// the group kernel does.
void one_phase(const double* coefficients, const int32_t* offsets, int32_t taps, const double* stream,
               int64_t channel_stride, int32_t run_count, int32_t channels, double* lanes) {
    const int64_t count = int64_t{run_count} * channels;
    for (int64_t i = 0; i < count; i += 2) {
        const double* x_at[2] = {stream, stream};
        for (int64_t j = 0; j < 2 && i + j < count; ++j) {
            const int64_t u = (i + j) / channels, c = (i + j) % channels;
            x_at[j] = stream + c * channel_stride + u * phase_lanes;
        }
        if (count - i >= 2) {
            runs<2>(coefficients, offsets, taps, x_at, lanes + i * phase_lanes);
        } else {
            runs<1>(coefficients, offsets, taps, x_at, lanes + i * phase_lanes);
        }
    }
}

void run(const double* coefficients, const int32_t* offsets, const int32_t* phase_first, int32_t phases,
         const double* stream, int64_t channel_stride, int32_t run_count, int32_t channels, double* lanes,
         int64_t phase_doubles) {
    for (int32_t p = 0; p < phases; ++p) {
        one_phase(coefficients + phase_first[p], offsets + phase_first[p], phase_first[p + 1] - phase_first[p], stream,
                  channel_stride, run_count, channels, lanes + p * phase_doubles);
    }
}

}  // namespace

PhaseKernel portable_phase_kernel() { return run; }

}  // namespace sigkit::internal
