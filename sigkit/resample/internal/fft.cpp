#include "sigkit/resample/internal/fft.hpp"

#include "sigkit/core/internal/double_double.hpp"

namespace sigkit::internal {

namespace {

// One pass of the forward transform, butterfly span h: for every block of
// 2h and every j < h, with a = x[s + j], b = x[s + j + h], w = w_h[j]:
//   x[s + j] = a + b,  x[s + j + h] = (a - b) w,
// the product as (dr wr - di wi, dr wi + di wr).
void forward_pass(double* re, double* im, int64_t n, int64_t h, const double* twr, const double* twi) {
    for (int64_t s = 0; s < n; s += 2 * h) {
        for (int64_t j = 0; j < h; ++j) {
            const double ar = re[s + j], ai = im[s + j];
            const double br = re[s + j + h], bi = im[s + j + h];
            const double wr = twr[h + j], wi = twi[h + j];
            re[s + j] = ar + br;
            im[s + j] = ai + bi;
            const double dr = ar - br, di = ai - bi;
            re[s + j + h] = dr * wr - di * wi;
            im[s + j + h] = dr * wi + di * wr;
        }
    }
}

// One pass of the inverse transform: b times the conjugate twiddle,
//   t = (br wr + bi wi, bi wr - br wi),  x[s + j] = a + t,  x[s + j + h] = a - t.
void inverse_pass(double* re, double* im, int64_t n, int64_t h, const double* twr, const double* twi) {
    for (int64_t s = 0; s < n; s += 2 * h) {
        for (int64_t j = 0; j < h; ++j) {
            const double ar = re[s + j], ai = im[s + j];
            const double br = re[s + j + h], bi = im[s + j + h];
            const double wr = twr[h + j], wi = twi[h + j];
            const double tr = br * wr + bi * wi;
            const double ti = bi * wr - br * wi;
            re[s + j] = ar + tr;
            im[s + j] = ai + ti;
            re[s + j + h] = ar - tr;
            im[s + j + h] = ai - ti;
        }
    }
}

// The vector pass for `path` where it has one and the span fills a vector;
// else the plain loop.
FftPass pick(KernelPath path, int64_t span, bool forward) {
    if (path == KernelPath::avx512 && span >= 8 && kernel_path_supported(path)) {
        FftPass p = forward ? avx512_forward_pass() : avx512_inverse_pass();
        if (p != nullptr) return p;
    }
    if ((path == KernelPath::avx2 || path == KernelPath::avx512) && span >= 4 &&
        kernel_path_supported(KernelPath::avx2)) {
        FftPass p = forward ? avx2_forward_pass() : avx2_inverse_pass();
        if (p != nullptr) return p;
    }
    return forward ? forward_pass : inverse_pass;
}

// The fused pair of passes (spans h and h / 2) for `path`, where it has
// one for this span; else null.
FftPass pick_pair(KernelPath path, int64_t h, bool forward) {
    if (path == KernelPath::avx512 && h / 2 >= 8 && kernel_path_supported(path)) {
        FftPass p = forward ? avx512_forward_pair() : avx512_inverse_pair();
        if (p != nullptr) return p;
    }
    if ((path == KernelPath::avx2 || path == KernelPath::avx512) && h / 2 >= 4 &&
        kernel_path_supported(KernelPath::avx2)) {
        return forward ? avx2_forward_pair() : avx2_inverse_pair();
    }
    return nullptr;
}

}  // namespace

int64_t bit_reversed(int64_t i, int32_t log2) {
    int64_t r = 0;
    for (int32_t b = 0; b < log2; ++b) r |= ((i >> b) & 1) << (log2 - 1 - b);
    return r;
}

bool Fft::build(int32_t log2) {
    size_ = 0;
    if (log2 < 1 || log2 > max_log2) return false;
    const int64_t n = int64_t{1} << log2;
    if (!twiddle_re_.allocate(n) || !twiddle_im_.allocate(n)) return false;
    for (int64_t h = 1; h < n; h *= 2) {
        for (int64_t j = 0; j < h; ++j) {
            // exp(-2 pi i j / 2h): cos is the sine a quarter cycle on.
            const double cycles = static_cast<double>(j) / static_cast<double>(2 * h);  // exact
            twiddle_re_[h + j] = sin_cycles(DoubleDouble{cycles + 0.25, 0.0}).hi;
            twiddle_im_[h + j] = -sin_cycles(DoubleDouble{cycles, 0.0}).hi;
        }
    }
    size_ = n;
    return true;
}

namespace {

// The vector code for spans 2 and 1 together, where `path` has it.
FftEnds pick_ends(KernelPath path, int64_t n, bool forward) {
    if ((path != KernelPath::avx2 && path != KernelPath::avx512) || n < 8 ||
        !kernel_path_supported(KernelPath::avx2)) {
        return nullptr;
    }
    return forward ? avx2_forward_tail() : avx2_inverse_head();
}

}  // namespace

void Fft::forward(double* re, double* im, KernelPath path) const {
    const FftEnds tail = pick_ends(path, size_, true);
    const int64_t last = tail != nullptr ? 4 : 1;
    for (int64_t h = size_ / 2; h >= last;) {
        // Passes two at a time where the vector code has the pair.
        const FftPass pair = h / 2 >= last ? pick_pair(path, h, true) : nullptr;
        if (pair != nullptr) {
            pair(re, im, size_, h, twiddle_re_.data(), twiddle_im_.data());
            h /= 4;
        } else {
            pick(path, h, true)(re, im, size_, h, twiddle_re_.data(), twiddle_im_.data());
            h /= 2;
        }
    }
    if (tail != nullptr) tail(re, im, size_, twiddle_re_.data(), twiddle_im_.data());
}

void Fft::inverse(double* re, double* im, KernelPath path) const {
    const FftEnds head = pick_ends(path, size_, false);
    if (head != nullptr) head(re, im, size_, twiddle_re_.data(), twiddle_im_.data());
    for (int64_t h = head != nullptr ? 4 : 1; h < size_;) {
        const FftPass pair = 2 * h < size_ ? pick_pair(path, 2 * h, false) : nullptr;
        if (pair != nullptr) {
            pair(re, im, size_, 2 * h, twiddle_re_.data(), twiddle_im_.data());
            h *= 4;
        } else {
            pick(path, h, false)(re, im, size_, h, twiddle_re_.data(), twiddle_im_.data());
            h *= 2;
        }
    }
}

}  // namespace sigkit::internal
