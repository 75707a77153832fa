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
    return up == 2 ? 2 * block : 4 * block;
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

    // The two branches' spectra: the even taps h[e + 2t], and the odd ones,
    // h[e + 1 + 2t] going up and h[e - 1 + 2t] going down.
    auto tap = [&](int64_t m) { return m >= 0 && m < taps ? h[m] : 0.0; };
    const int64_t odd = up == 2 ? e + 1 : e - 1;
    AlignedArray* spectra[2][2] = {{&even_re_, &even_im_}, {&odd_re_, &odd_im_}};
    for (int32_t branch = 0; branch < 2; ++branch) {
        AlignedArray& re = *spectra[branch][0];
        AlignedArray& im = *spectra[branch][1];
        if (!re.allocate(n) || !im.allocate(n)) return false;
        for (int64_t t = 0; t < branch_; ++t) re[t] = tap((branch == 0 ? e : odd) + 2 * t);
        fft_.forward(re.data(), im.data(), KernelPath::reference);
        const double scale = 1.0 / static_cast<double>(n);  // a power of two: exact
        for (int64_t i = 0; i < n; ++i) {
            re[i] = re[i] * scale;
            im[i] = im[i] * scale;
        }
    }
    return true;
}

int64_t FftConvolution::top(int64_t k) const {
    // The newest u of the frame's second half.
    const int64_t last = frame_of(k) * 2 * block_ + offset_ + 2 * block_ - 1;
    return up_ == 2 ? last : 2 * last + 1;
}

int64_t FftConvolution::first_output_reading(int64_t frame) const {
    // The first frame whose newest u (or, going down, its odd sample) is at
    // `frame` or later.
    const int64_t newest_u = up_ == 2 ? frame : ceil_div(frame - 1, 2);
    return ceil_div(newest_u - offset_ - 2 * block_ + 1, 2 * block_) * period_outputs();
}

int64_t FftConvolution::scratch_doubles(int32_t channels) const {
    return 4 * fft_.size() * (channels <= 2 ? channels : 1);
}

void FftConvolution::transform(double* w, KernelPath path) const {
    const int64_t n = fft_.size();
    double* const a_re = w;
    double* const a_im = w + n;
    double* const b_re = w + 2 * n;
    double* const b_im = w + 3 * n;
    fft_.forward(a_re, a_im, path);
    if (up_ == 2) {
        // A holds both halves' input (first half real, second imaginary):
        // its spectrum times each branch's, one inverse each.
        std::copy(a_re, a_re + n, b_re);
        std::copy(a_im, a_im + n, b_im);
        spectrum_product(path)(a_re, a_im, even_re_.data(), even_im_.data(), n);
        spectrum_product(path)(b_re, b_im, odd_re_.data(), odd_im_.data(), n);
        fft_.inverse(a_re, a_im, path);
        fft_.inverse(b_re, b_im, path);
    } else {
        // A the even samples of both halves, B the odd ones: one sum of
        // the two branches' products, one inverse.
        fft_.forward(b_re, b_im, path);
        spectrum_product_sum(path)(a_re, a_im, even_re_.data(), even_im_.data(), b_re, b_im, odd_re_.data(),
                                   odd_im_.data(), n);
        fft_.inverse(a_re, a_im, path);
    }
}

bool FftConvolution::frame(const PolyphaseFilter::Frames& x, int32_t channel, int64_t f, double* w,
                           const InterleaveKernels& kernels, KernelPath path) const {
    const int64_t n = fft_.size();
    const int64_t channels = x.channels;
    bool finite = true;
    for (int64_t part = 0; part < 2; ++part) {
        // u[first] is element 0 of the half's input.
        const int64_t first = (2 * f + part) * block_ + offset_ - branch_ + 1;
        double* const a = w + part * n;  // the real parts, then the imaginary
        if (up_ == 2) {
            finite = kernels.gather(x.at(first, channel), channels, n, a) && finite;
        } else {
            const double* from = x.at(2 * first, channel);
            finite = kernels.gather(from, 2 * channels, n, a) && finite;
            finite = kernels.gather(from + channels, 2 * channels, n, a + 2 * n) && finite;
        }
    }
    if (!finite) return false;
    transform(w, path);
    return true;
}

bool FftConvolution::frame_together(const PolyphaseFilter::Frames& x, int64_t f, double* work,
                                    const InterleaveKernels& kernels, KernelPath path) const {
    const int64_t n = fft_.size();
    const bool stereo = x.channels == 2;
    // Channel 1's arrays follow channel 0's (only for two channels).
    double* const w0 = work;
    double* const w1 = stereo ? work + 4 * n : work;
    bool finite = true;
    for (int64_t part = 0; part < 2; ++part) {
        const int64_t first = (2 * f + part) * block_ + offset_ - branch_ + 1;
        double* const a0 = w0 + part * n;
        double* const a1 = w1 + part * n;
        if (up_ == 2) {
            const double* from = x.at(first, 0);
            finite = (stereo ? kernels.deinterleave2(from, n, a0, a1) : kernels.gather(from, 1, n, a0)) && finite;
        } else {
            const double* from = x.at(2 * first, 0);
            finite = (stereo ? kernels.deinterleave4(from, n, a0, a1, a0 + 2 * n, a1 + 2 * n)
                             : kernels.deinterleave2(from, n, a0, a0 + 2 * n)) &&
                     finite;
        }
    }
    if (!finite) return false;
    transform(w0, path);
    if (stereo) transform(w1, path);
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

void FftConvolution::write_outputs(const double* first, const double* second, int32_t channel, int32_t channels,
                                   int64_t base, int64_t a, int64_t b, double* out) const {
    double* to = out + channel;
    if (up_ == 2) {
        // Output base + 2 j is first[G - 1 + j], base + 2 j + 1 second[G - 1 + j].
        for (int64_t k = a; k < b; ++k) {
            const int64_t j = (k - base) / 2;
            to[(k - a) * channels] = (k - base) % 2 == 0 ? first[branch_ - 1 + j] : second[branch_ - 1 + j];
        }
    } else {
        const double* from = first + branch_ - 1 + (a - base);
        for (int64_t k = 0; k < b - a; ++k) to[k * channels] = from[k];
    }
}

void FftConvolution::write_all_channels(const double* const* first, const double* const* second, int32_t channels,
                                        int64_t base, int64_t a, int64_t b, double* out,
                                        const InterleaveKernels& kernels, bool far) const {
    if (up_ != 2) {
        const int64_t at = branch_ - 1 + (a - base);
        if (channels == 1 && far) {
            copy_streaming(first[0] + at, b - a, out);
        } else if (channels == 1) {
            std::copy(first[0] + at, first[0] + at + (b - a), out);
        } else {
            kernels.interleave2(first[0] + at, first[1] + at, b - a, out, far);
        }
        return;
    }
    int64_t k = a;
    if ((k - base) % 2 != 0) {  // an odd output first: the second array alone
        const int64_t i = branch_ - 1 + (k - base) / 2;
        out[0] = second[0][i];
        if (channels == 2) out[1] = second[1][i];
        ++k;
    }
    const int64_t pairs = (b - k) / 2;
    const int64_t i = branch_ - 1 + (k - base) / 2;
    double* to = out + (k - a) * channels;
    if (channels == 1) {
        kernels.interleave2(first[0] + i, second[0] + i, pairs, to, far);
    } else {
        kernels.interleave4(first[0] + i, first[1] + i, second[0] + i, second[1] + i, pairs, to, far);
    }
    k += 2 * pairs;
    if (k < b) {  // an even output last: the first array alone
        to = out + (k - a) * channels;
        to[0] = first[0][i + pairs];
        if (channels == 2) to[1] = first[1][i + pairs];
    }
}

void FftConvolution::compute(const PolyphaseFilter::Frames& x, int64_t k_begin, int64_t k_end, double* out,
                             KernelPath path, double* scratch, bool far) const {
    if (k_end <= k_begin) return;
    const InterleaveKernels& kernels = interleave_kernels(path);
    const int32_t channels = x.channels;
    const int64_t n = fft_.size();
    AlignedArray own;
    if (scratch == nullptr && own.allocate(scratch_doubles(channels))) scratch = own.data();
    // One or two channels come out of the buffer in one pass, go through the
    // frame together and go back interleaved in one pass; more take the
    // frame one channel at a time.
    const bool together = channels <= 2;
    const int64_t per_frame = period_outputs();
    const int64_t per_half = per_frame / 2;
    for (int64_t f = frame_of(k_begin); f <= frame_of(k_end - 1); ++f) {
        const int64_t a = std::max(k_begin, f * per_frame), b = std::min(k_end, (f + 1) * per_frame);
        const int64_t base = f * per_frame;
        double* frame_out = out + (a - k_begin) * channels;
        // Each half's outputs: its part of [a, b), from the real parts of
        // the results (the first half) or the imaginary ones (the second).
        auto halves = [&](auto write) {
            for (int64_t part = 0; part < 2; ++part) {
                const int64_t half_base = base + part * per_half;
                const int64_t ha = std::max(a, half_base), hb = std::min(b, half_base + per_half);
                if (ha < hb) write(part, half_base, ha, hb, frame_out + (ha - a) * channels);
            }
        };
        if (scratch == nullptr) {  // no room for the transforms: the direct sums
            for (int64_t k = a; k < b; ++k) {
                for (int32_t c = 0; c < channels; ++c) frame_out[(k - a) * channels + c] = direct_output(x, c, k);
            }
            continue;
        }
        if (together && frame_together(x, f, scratch, kernels, path)) {
            halves([&](int64_t part, int64_t half_base, int64_t ha, int64_t hb, double* to) {
                const double* w1 = channels == 2 ? scratch + 4 * n : scratch;
                const double* first[2] = {scratch + part * n, w1 + part * n};
                const double* second[2] = {scratch + 2 * n + part * n, w1 + 2 * n + part * n};
                write_all_channels(first, second, channels, half_base, ha, hb, to, kernels, far);
            });
            continue;
        }
        // A channel at a time, each its own frame or, where its input is not
        // all finite, the direct sums.
        for (int32_t c = 0; c < channels; ++c) {
            if (frame(x, c, f, scratch, kernels, path)) {
                halves([&](int64_t part, int64_t half_base, int64_t ha, int64_t hb, double* to) {
                    write_outputs(scratch + part * n, scratch + 2 * n + part * n, c, channels, half_base, ha, hb,
                                  to);
                });
            } else {
                for (int64_t k = a; k < b; ++k) frame_out[(k - a) * channels + c] = direct_output(x, c, k);
            }
        }
    }
    if (far) finish_streaming();
}

}  // namespace sigkit::internal
