#pragma once
// The steep stage of a two-stage plan, changing the rate by 2, as an FFT
// convolution (overlap-save). Not installed.
//
// It computes the same sums as the polyphase form (polyphase.hpp) of the
// same filter h (J + 1 taps, J/2 = half) for L / M = 2 / 1 or 1 / 2, but in
// the frequency domain, which makes its doubles differ from the direct
// sums by round-off only. That arithmetic is its definition:
//
//   - The two polyphase branches become one complex filter c of G taps and
//     one complex input u, with d = floor((half + 1) / 2) and
//     e = half - 2d (0 or -1):
//       up by 2:   u[j] = x[j],  c[t] = h[e + 2t] + i h[e + 1 + 2t],
//                  y[2j] = Re z[j], y[2j + 1] = Im z[j];
//       down by 2: u[j] = x[2j] + i x[2j + 1],
//                  c[t] = h[e + 2t] - i h[e - 1 + 2t],  y[j] = Re z[j];
//     where z[j] = sum_t c[t] u[j + d - t] (h is zero outside 0 .. J), so
//     that Re z, Im z are exactly the branch sums of the definition.
//   - z is cut into frames of B = n - G + 1 consecutive values anchored at
//     absolute positions: frame f holds z[f B .. f B + B), computed from
//     the n values u[f B + d - G + 1 ..] by one forward FFT of size n
//     (fft.hpp), an element-wise product with the spectrum of c (computed
//     once by the same FFT, divided by n, which is exact), and one inverse
//     FFT; z[f B + i] is element G - 1 + i of the result. n is the
//     smallest power of two at least 4 G (a fixed rule: n changes the
//     doubles, so it depends on the filter's length only). Frames do not
//     depend on how a stream is cut into blocks or a signal into pieces.
//   - A frame whose input holds an infinite or NaN sample takes the direct
//     sums instead (each output's real taps in ascending order from +0.0,
//     as the one-stage definition), so that such a sample spoils only the
//     outputs whose filter span it is in, and not a whole frame.
//
// The interface is PolyphaseFilter's, so a stage's stream and the
// whole-signal code use either; top() of an output is the newest input
// frame of its frame, so outputs become ready a frame at a time.

#include <cstdint>

#include "sigkit/core/cpu.hpp"
#include "sigkit/core/internal/aligned_array.hpp"
#include "sigkit/resample/internal/fft.hpp"
#include "sigkit/resample/internal/interleave_kernels.hpp"
#include "sigkit/resample/internal/spectrum_product.hpp"
#include "sigkit/resample/internal/polyphase.hpp"

namespace sigkit::internal {

class FftConvolution {
public:
    /// The largest FFT this stage uses (its work arrays live on the stack).
    static constexpr int32_t max_frame_log2 = 12;

    /// log2 of the frame's FFT size for a branch filter of `branch_taps`
    /// taps: the smallest power of two at least 4 times as long.
    static int32_t frame_log2(int64_t branch_taps);

    /// Whether a filter of `taps` taps at up / down can run this way: a
    /// change by 2, and a frame within max_frame_log2.
    static bool suits(int32_t taps, int64_t up, int64_t down);

    /// How many more input frames than the direct sums an output of this
    /// stage may wait for (its frame's newest input): B going up, 2 B going
    /// down, for a filter that suits().
    static int64_t frame_wait(int32_t taps, int64_t up);

    /// Builds the stage for the `taps` (odd, finite) coefficients at
    /// up / down (suits() true). False when out of memory. Call it in
    /// round-to-nearest.
    bool build(const double* h, int32_t taps, int64_t up, int64_t down);

    int64_t up() const { return up_; }
    int64_t down() const { return down_; }
    int32_t taps() const { return taps_; }
    const double* coefficients() const { return h_.data(); }
    int64_t half() const { return half_; }
    int64_t period_outputs() const { return up_ == 2 ? 2 * block_ : block_; }
    int64_t period_inputs() const { return up_ == 2 ? block_ : 2 * block_; }
    int64_t frame_size() const { return fft_.size(); }

    /// The newest input frame that output k's frame reads.
    int64_t top(int64_t k) const;
    /// How many input frames before top(k) the frame reads, at most.
    int64_t reach() const { return up_ == 2 ? fft_.size() : 2 * fft_.size(); }
    /// How far past the last input frame the outputs of a flush may read.
    int64_t look_ahead() const { return period_inputs() + 2 * offset_ + 4; }
    /// The first output whose newest input frame is `frame` or later.
    int64_t first_output_reading(int64_t frame) const;

    /// Outputs [k_begin, k_end) of every channel into out (as
    /// PolyphaseFilter::compute). Frames cut by either end are computed
    /// whole and only their outputs in the range kept. `reference` and
    /// `portable` run the plain FFT loops; the vector paths the same
    /// butterflies in vectors. `far`: the outputs are written past the
    /// caches where the stores can stream (output_stores.hpp).
    void compute(const PolyphaseFilter::Frames& x, int64_t k_begin, int64_t k_end, double* out, KernelPath path,
                 bool far = false) const;

    int64_t stored_doubles() const { return h_.size() + 4 * fft_.size(); }

private:
    // The work array of compute (on the stack): two frames' re and im of
    // the largest size.
    static constexpr int64_t work_doubles = int64_t{2} << max_frame_log2;

    int64_t frame_of(int64_t k) const { return floor_div(k, period_outputs()); }
    // Frame f of one channel into re / im (n doubles each); false where its
    // input is not all finite (re / im then hold nothing useful).
    bool frame(const PolyphaseFilter::Frames& x, int32_t channel, int64_t f, double* re, double* im,
               const InterleaveKernels& kernels, KernelPath path) const;
    // One or two channels' frames f side by side in work (re and im of
    // channel c at work + 2 n c), read from the buffer in one pass; false
    // where any input is not finite (work then holds nothing useful).
    bool frame_together(const PolyphaseFilter::Frames& x, int64_t f, double* work, const InterleaveKernels& kernels,
                        KernelPath path) const;
    // The frame's transform, product with the filter's spectrum, and inverse.
    void transform(double* re, double* im, KernelPath path) const;
    // Outputs [a, b) of one channel's frame (starting at output `base`)
    // into out, frame a at out[0].
    void write_outputs(const double* re, const double* im, int32_t channel, int32_t channels, int64_t base, int64_t a,
                       int64_t b, double* out) const;
    // The same for all of one or two channels at once, their frames side by
    // side in work (re and im of channel c at work + 2 n c).
    void write_all_channels(const double* work, int32_t channels, int64_t base, int64_t a, int64_t b, double* out,
                            const InterleaveKernels& kernels, bool far) const;
    double direct_output(const PolyphaseFilter::Frames& x, int32_t channel, int64_t k) const;

    int64_t up_ = 2, down_ = 1;
    int32_t taps_ = 0;
    int64_t half_ = 0;
    AlignedArray h_;
    int64_t branch_ = 0;  // G
    int64_t offset_ = 0;  // d
    int64_t block_ = 0;   // B
    Fft fft_;
    AlignedArray spectrum_re_, spectrum_im_;
};

}  // namespace sigkit::internal
