#include "sigkit/resample/internal/fft_convolution.hpp"

#include <algorithm>

#include "sigkit/resample/internal/output_stores.hpp"

namespace sigkit::internal {

namespace {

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

void FftConvolution::transform(double* re, double* im, KernelPath path) const {
    fft_.forward(re, im, path);
    spectrum_product(path)(re, im, spectrum_re_.data(), spectrum_im_.data(), fft_.size());
    fft_.inverse(re, im, path);
}

bool FftConvolution::frame(const PolyphaseFilter::Frames& x, int32_t channel, int64_t f, double* re, double* im,
                           const InterleaveKernels& kernels, KernelPath path) const {
    const int64_t n = fft_.size();
    const int64_t first = f * block_ + offset_ - branch_ + 1;  // u[first] is element 0
    if (up_ == 2) {
        if (!kernels.gather(x.at(first, channel), x.channels, n, re)) return false;
        std::fill(im, im + n, 0.0);
    } else {
        const double* from = x.at(2 * first, channel);
        const bool even = kernels.gather(from, 2 * int64_t{x.channels}, n, re);
        if (!kernels.gather(from + x.channels, 2 * int64_t{x.channels}, n, im) || !even) return false;
    }
    transform(re, im, path);
    return true;
}

bool FftConvolution::frame_together(const PolyphaseFilter::Frames& x, int64_t f, double* work,
                                    const InterleaveKernels& kernels, KernelPath path) const {
    const int64_t n = fft_.size();
    const int64_t first = f * block_ + offset_ - branch_ + 1;
    const bool stereo = x.channels == 2;
    double* const re0 = work;
    double* const im0 = work + n;
    double* const re1 = work + 2 * n;
    double* const im1 = work + 3 * n;
    if (up_ == 2) {
        const double* from = x.at(first, 0);
        if (!(stereo ? kernels.deinterleave2(from, n, re0, re1) : kernels.gather(from, 1, n, re0))) return false;
        std::fill(im0, im0 + n, 0.0);
        if (stereo) std::fill(im1, im1 + n, 0.0);
    } else {
        const double* from = x.at(2 * first, 0);
        if (!(stereo ? kernels.deinterleave4(from, n, re0, re1, im0, im1) : kernels.deinterleave2(from, n, re0, im0))) {
            return false;
        }
    }
    transform(re0, im0, path);
    if (stereo) transform(re1, im1, path);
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

void FftConvolution::write_outputs(const double* re, const double* im, int32_t channel, int32_t channels, int64_t base,
                                   int64_t a, int64_t b, double* out) const {
    double* to = out + channel;
    if (up_ == 2) {
        // Output base + 2 j is Re z[j], base + 2 j + 1 is Im z[j].
        for (int64_t k = a; k < b; ++k) {
            const int64_t j = (k - base) / 2;
            to[(k - a) * channels] = (k - base) % 2 == 0 ? re[branch_ - 1 + j] : im[branch_ - 1 + j];
        }
    } else {
        const double* from = re + branch_ - 1 + (a - base);
        for (int64_t k = 0; k < b - a; ++k) to[k * channels] = from[k];
    }
}

void FftConvolution::write_all_channels(const double* work, int32_t channels, int64_t base, int64_t a, int64_t b,
                                        double* out, const InterleaveKernels& kernels, bool far) const {
    // Channel c's frame is at work + 2 n c (re) and work + 2 n c + n (im).
    const int64_t n = fft_.size();
    const double* re0 = work;
    const double* im0 = work + n;
    const double* re1 = work + 2 * n;
    const double* im1 = work + 3 * n;
    if (up_ != 2) {
        const int64_t at = branch_ - 1 + (a - base);
        if (channels == 1 && far) {
            copy_streaming(re0 + at, b - a, out);
        } else if (channels == 1) {
            std::copy(re0 + at, re0 + at + (b - a), out);
        } else {
            kernels.interleave2(re0 + at, re1 + at, b - a, out, far);
        }
        return;
    }
    int64_t k = a;
    if ((k - base) % 2 != 0) {  // an odd output first: Im alone
        const int64_t i = branch_ - 1 + (k - base) / 2;
        out[0] = im0[i];
        if (channels == 2) out[1] = im1[i];
        ++k;
    }
    const int64_t pairs = (b - k) / 2;
    const int64_t i = branch_ - 1 + (k - base) / 2;
    double* to = out + (k - a) * channels;
    if (channels == 1) {
        kernels.interleave2(re0 + i, im0 + i, pairs, to, far);
    } else {
        kernels.interleave4(re0 + i, re1 + i, im0 + i, im1 + i, pairs, to, far);
    }
    k += 2 * pairs;
    if (k < b) {  // an even output last: Re alone
        to = out + (k - a) * channels;
        to[0] = re0[i + pairs];
        if (channels == 2) to[1] = re1[i + pairs];
    }
}

void FftConvolution::compute(const PolyphaseFilter::Frames& x, int64_t k_begin, int64_t k_end, double* out,
                             KernelPath path, bool far) const {
    if (k_end <= k_begin) return;
    alignas(64) double work[work_doubles];
    const InterleaveKernels& kernels = interleave_kernels(path);
    const int32_t channels = x.channels;
    const int64_t n = fft_.size();
    // One or two channels come out of the buffer in one pass, go through the
    // frame together and go back interleaved in one pass, where the work
    // array holds them both; more take the frame one channel at a time.
    const bool together = channels <= 2 && 2 * n * channels <= work_doubles;
    const int64_t per_frame = period_outputs();
    for (int64_t f = frame_of(k_begin); f <= frame_of(k_end - 1); ++f) {
        const int64_t a = std::max(k_begin, f * per_frame), b = std::min(k_end, (f + 1) * per_frame);
        const int64_t base = f * per_frame;
        double* frame_out = out + (a - k_begin) * channels;
        if (together && frame_together(x, f, work, kernels, path)) {
            write_all_channels(work, channels, base, a, b, frame_out, kernels, far);
            continue;
        }
        // A channel at a time, each its own frame or, where its input is not
        // all finite, the direct sums.
        for (int32_t c = 0; c < channels; ++c) {
            if (frame(x, c, f, work, work + n, kernels, path)) {
                write_outputs(work, work + n, c, channels, base, a, b, frame_out);
            } else {
                for (int64_t k = a; k < b; ++k) frame_out[(k - a) * channels + c] = direct_output(x, c, k);
            }
        }
    }
    if (far) finish_streaming();
}

}  // namespace sigkit::internal
