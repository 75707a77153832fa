// Block kernels in plain C++: the path for CPUs without a dedicated one.
// The lanes are independent, so a compiler may put them into whatever
// vectors the target has without changing a result. The lane loops are
// unrolled so that the accumulators can live in registers.

#include <cstring>

#include "sigkit/fir/internal/block_kernels.hpp"

namespace sigkit::internal {

namespace {

template <int Lanes>
void dense_block(const double* rows, int64_t row_length, int32_t step, const double* h, int32_t order,
                 double* out) {
    double acc[Lanes];
#pragma GCC unroll 16
    for (int k = 0; k < Lanes; ++k) acc[k] = out[k];
    int32_t phase = order % step;
    const double* p = rows + phase * row_length + order / step;
    for (int64_t m = 0; m <= order; ++m) {
        const double hm = h[m];
#pragma GCC unroll 16
        for (int k = 0; k < Lanes; ++k) acc[k] = hm * p[k] + acc[k];
        if (phase > 0) {
            --phase;
            p -= row_length;
        } else {
            phase = step - 1;
            p += (step - 1) * row_length - 1;
        }
    }
#pragma GCC unroll 16
    for (int k = 0; k < Lanes; ++k) out[k] = acc[k];
}

template <int Lanes>
void sparse_block(const int32_t* nonzero, int32_t count, const double* x, const double* h_centre, int64_t centre,
                  double* out) {
    double acc[Lanes];
#pragma GCC unroll 16
    for (int k = 0; k < Lanes; ++k) acc[k] = out[k];
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t j = nonzero[i];
        const double xj = x[j];
        const double* hk = h_centre + (centre - j);
#pragma GCC unroll 16
        for (int k = 0; k < Lanes; ++k) acc[k] = hk[k] * xj + acc[k];
    }
#pragma GCC unroll 16
    for (int k = 0; k < Lanes; ++k) out[k] = acc[k];
}

uint64_t bits_of(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

constexpr BlockKernels kernels{
    16,
    4,
    dense_block<16>,
    dense_block<4>,
    nullptr,
    0,
    0,
    sparse_block<16>,
    sparse_block<4>,
    scan_values_portable,
    has_negative_zero_portable,
    collect_nonzero_portable,
    split_phases_portable,
};

}  // namespace

void scan_values_portable(const double* x, int64_t count, int64_t* nonzero, int64_t* not_finite) {
    int64_t nz = 0, bad = 0;
    for (int64_t j = 0; j < count; ++j) {
        const uint64_t bits = bits_of(x[j]);
        nz += (bits << 1) != 0;                    // anything but +0.0 and -0.0
        bad += ((bits >> 52) & 0x7ff) == 0x7ff;    // infinities and NaNs
    }
    *nonzero = nz;
    *not_finite = bad;
}

bool has_negative_zero_portable(const double* x, int64_t count) {
    for (int64_t j = 0; j < count; ++j) {
        if (bits_of(x[j]) == (uint64_t{1} << 63)) return true;
    }
    return false;
}

int64_t collect_nonzero_portable(const double* x, int64_t begin, int64_t end, int32_t* list) {
    int64_t found = 0;
    for (int64_t j = begin; j < end; ++j) {
        list[found] = static_cast<int32_t>(j);
        found += x[j] != 0.0;
    }
    return found;
}

void split_phases_portable(const double* x, int64_t used, int32_t phases, int64_t row_length, double* rows) {
    for (int32_t r = 0; r < phases && r < used; ++r) {
        const int64_t count = (used - r + phases - 1) / phases;
        double* row = rows + r * row_length;
        const double* column = x + r;
        for (int64_t q = 0; q < count; ++q) row[q] = column[q * phases];
    }
}

const BlockKernels& portable_kernels() { return kernels; }

}  // namespace sigkit::internal
