#include "sigkit/resample/internal/fft_frame_kernels.hpp"

#include <cstring>

namespace sigkit::internal {

namespace {

bool gather_plain(const double* from, int64_t stride, int64_t n, double* to) {
    uint64_t exponent_all_ones = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double v = from[i * stride];
        to[i] = v;
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        exponent_all_ones |= static_cast<uint64_t>((bits & 0x7ff0000000000000ULL) == 0x7ff0000000000000ULL);
    }
    return exponent_all_ones == 0;
}

void multiply_plain(double* re, double* im, const double* cr, const double* ci, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const double ur = re[i], ui = im[i];
        re[i] = ur * cr[i] - ui * ci[i];
        im[i] = ur * ci[i] + ui * cr[i];
    }
}

void interleave2_plain(const double* a, const double* b, int64_t count, double* out) {
    for (int64_t i = 0; i < count; ++i) {
        out[2 * i] = a[i];
        out[2 * i + 1] = b[i];
    }
}

void interleave4_plain(const double* a, const double* b, const double* c, const double* d, int64_t count,
                       double* out) {
    for (int64_t i = 0; i < count; ++i) {
        out[4 * i] = a[i];
        out[4 * i + 1] = b[i];
        out[4 * i + 2] = c[i];
        out[4 * i + 3] = d[i];
    }
}

}  // namespace

const FftFrameKernels& plain_fft_frame_kernels() {
    static const FftFrameKernels kernels{gather_plain, multiply_plain, interleave2_plain, interleave4_plain};
    return kernels;
}

const FftFrameKernels& fft_frame_kernels(KernelPath path) {
    if ((path == KernelPath::avx2 || path == KernelPath::avx512) && kernel_path_supported(KernelPath::avx2)) {
        if (const FftFrameKernels* avx2 = avx2_fft_frame_kernels()) return *avx2;
    }
    return plain_fft_frame_kernels();
}

}  // namespace sigkit::internal
