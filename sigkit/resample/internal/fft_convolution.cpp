#include "sigkit/resample/internal/fft_convolution.hpp"

#include <algorithm>
#include <cstring>

namespace sigkit::internal {

namespace {

// Whether none of x[0 .. count) is infinite or NaN (a loop that vectorises).
bool all_finite(const double* x, int64_t count) {
    uint64_t exponent_all_ones = 0;
    for (int64_t i = 0; i < count; ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, x + i, sizeof bits);
        exponent_all_ones |= static_cast<uint64_t>((bits & 0x7ff0000000000000ULL) == 0x7ff0000000000000ULL);
    }
    return exponent_all_ones == 0;
}

// G for a filter of J + 1 taps with e = half - 2d (see the header).
int64_t branch_taps(int64_t order, int64_t e) { return (order - e + 1) / 2 + 1; }

}  // namespace

int32_t FftConvolution::frame_log2(int64_t branch_taps) {
    int32_t log2 = 1;
    while ((int64_t{1} << log2) < 4 * branch_taps) ++log2;
    return log2;
}

bool FftConvolution::suits(int32_t taps, int64_t up, int64_t down) {
    if (!((up == 2 && down == 1) || (up == 1 && down == 2)) || taps < 1 || taps % 2 == 0) return false;
    const int64_t half = (taps - 1) / 2;
    const int64_t d = (half + 1) / 2;
    return frame_log2(branch_taps(taps - 1, half - 2 * d)) <= max_frame_log2;
}

int64_t FftConvolution::frame_wait(int32_t taps, int64_t up) {
    const int64_t half = (taps - 1) / 2;
    const int64_t d = (half + 1) / 2;
    const int64_t g = branch_taps(taps - 1, half - 2 * d);
    const int64_t block = (int64_t{1} << frame_log2(g)) - g + 1;
    return up == 2 ? block : 2 * block;
}

bool FftConvolution::build(const double* h, int32_t taps, int64_t up, int64_t down) {
    up_ = up;
    down_ = down;
    taps_ = taps;
    half_ = (taps - 1) / 2;
    offset_ = (half_ + 1) / 2;
    const int64_t e = half_ - 2 * offset_;
    branch_ = branch_taps(taps - 1, e);
    const int32_t log2 = frame_log2(branch_);
    if (!h_.allocate(taps) || !fft_.build(log2)) return false;
    std::copy(h, h + taps, h_.data());
    const int64_t n = fft_.size();
    block_ = n - branch_ + 1;

    if (!spectrum_re_.allocate(n) || !spectrum_im_.allocate(n)) return false;
    auto tap = [&](int64_t m) { return m >= 0 && m < taps ? h[m] : 0.0; };
    for (int64_t t = 0; t < branch_; ++t) {
        spectrum_re_[t] = tap(e + 2 * t);
        spectrum_im_[t] = up == 2 ? tap(e + 1 + 2 * t) : -tap(e - 1 + 2 * t);
    }
    fft_.forward(spectrum_re_.data(), spectrum_im_.data(), KernelPath::reference);
    const double scale = 1.0 / static_cast<double>(n);  // a power of two: exact
    for (int64_t i = 0; i < n; ++i) {
        spectrum_re_[i] = spectrum_re_[i] * scale;
        spectrum_im_[i] = spectrum_im_[i] * scale;
    }
    return true;
}

int64_t FftConvolution::top(int64_t k) const {
    const int64_t last = frame_of(k) * block_ + offset_ + block_ - 1;  // the frame's newest u
    return up_ == 2 ? last : 2 * last + 1;
}

int64_t FftConvolution::first_output_reading(int64_t frame) const {
    // The first frame whose newest u (or, going down, its odd sample) is at
    // `frame` or later.
    const int64_t newest_u = up_ == 2 ? frame : ceil_div(frame - 1, 2);
    return ceil_div(newest_u - offset_ - block_ + 1, block_) * period_outputs();
}

bool FftConvolution::frame(const PolyphaseFilter::Frames& x, int32_t channel, int64_t f, double* re, double* im,
                           KernelPath path) const {
    const int64_t n = fft_.size();
    const int64_t first = f * block_ + offset_ - branch_ + 1;  // u[first] is element 0
    if (up_ == 2) {
        const double* from = x.at(first, channel);
        for (int64_t i = 0; i < n; ++i) re[i] = from[i * x.channels];
        std::fill(im, im + n, 0.0);
    } else {
        const double* from = x.at(2 * first, channel);
        for (int64_t i = 0; i < n; ++i) {
            re[i] = from[2 * i * x.channels];
            im[i] = from[(2 * i + 1) * x.channels];
        }
    }
    if (!all_finite(re, n) || !all_finite(im, n)) return false;
    fft_.forward(re, im, path);
    const double* cr = spectrum_re_.data();
    const double* ci = spectrum_im_.data();
    for (int64_t i = 0; i < n; ++i) {
        const double ur = re[i], ui = im[i];
        re[i] = ur * cr[i] - ui * ci[i];
        im[i] = ur * ci[i] + ui * cr[i];
    }
    fft_.inverse(re, im, path);
    return true;
}

double FftConvolution::direct_output(const PolyphaseFilter::Frames& x, int32_t channel, int64_t k) const {
    // The definition's sum over the taps that meet real input samples, in
    // ascending order: position k M + half - m of the stuffed signal.
    const int64_t position = k * down_ + half_;
    double sum = 0.0;
    for (int64_t m = position - floor_div(position, up_) * up_; m < taps_; m += up_) {
        sum = h_[m] * *x.at(floor_div(position - m, up_), channel) + sum;
    }
    return sum;
}

void FftConvolution::compute(const PolyphaseFilter::Frames& x, int64_t k_begin, int64_t k_end, double* out,
                             KernelPath path) const {
    if (k_end <= k_begin) return;
    alignas(64) double re[int64_t{1} << max_frame_log2];
    alignas(64) double im[int64_t{1} << max_frame_log2];
    const int32_t channels = x.channels;
    const int64_t per_frame = period_outputs();
    for (int64_t f = frame_of(k_begin); f <= frame_of(k_end - 1); ++f) {
        const int64_t a = std::max(k_begin, f * per_frame), b = std::min(k_end, (f + 1) * per_frame);
        for (int32_t c = 0; c < channels; ++c) {
            double* to = out + (a - k_begin) * channels + c;
            if (!frame(x, c, f, re, im, path)) {
                for (int64_t k = a; k < b; ++k) to[(k - a) * channels] = direct_output(x, c, k);
                continue;
            }
            const int64_t base = f * per_frame;
            if (up_ == 2) {
                for (int64_t k = a; k < b; ++k) {
                    const int64_t i = branch_ - 1 + (k - base) / 2;
                    to[(k - a) * channels] = (k - base) % 2 == 0 ? re[i] : im[i];
                }
            } else {
                for (int64_t k = a; k < b; ++k) to[(k - a) * channels] = re[branch_ - 1 + (k - base)];
            }
        }
    }
}

}  // namespace sigkit::internal
