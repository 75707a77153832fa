#pragma once
// The steep stage of a two-stage plan, changing the rate by 2, as an FFT
// convolution (overlap-save). Not installed.
//
// It computes the same sums as the polyphase form (polyphase.hpp) of the
// same filter h (J + 1 taps, J/2 = half) for L / M = 2 / 1 or 1 / 2, but in
// the frequency domain, which makes its doubles differ from the direct
// sums by round-off only. That arithmetic is its definition:
//
//   - With d = floor((half + 1) / 2) and e = half - 2d (0 or -1), the two
//     polyphase branches are the real filters of G taps
//       up by 2:   a[t] = h[e + 2t], b[t] = h[e + 1 + 2t],
//                  y[2j] = (a * x)[j], y[2j + 1] = (b * x)[j];
//       down by 2: a[t] = h[e + 2t], b[t] = h[e - 1 + 2t],
//                  y[j] = (a * x_even)[j] + (b * x_odd)[j],
//     where (a * v)[j] = sum_t a[t] v[j + d - t] (h is zero outside
//     0 .. J), x_even[j] = x[2j] and x_odd[j] = x[2j + 1]: exactly the
//     branch sums of the definition.
//   - These are computed in frames of 2 B consecutive j, B = n - G + 1,
//     anchored at absolute positions: frame f holds j in [2 f B, 2 f B +
//     2 B), its first half's B values and its second half's, each half
//     from the n values of its input starting G - 1 before its first j.
//     The two halves share every transform, the first half's input as the
//     real part and the second's as the imaginary part of one complex
//     sequence: going up, u = x (first half) + i x (second half), one
//     forward FFT of size n (fft.hpp), its product with the spectrum of a
//     and with that of b (each computed once by the same FFT and divided
//     by n, which is exact), and one inverse FFT of each; going down, the
//     same with u = x_even and v = x_odd, one forward FFT of each, the sum
//     U A + V B of their products with the spectra, and one inverse FFT.
//     The value for the half's i-th j is element G - 1 + i of an inverse's
//     result, its real part for the first half and its imaginary part for
//     the second. n is the smallest power of two at least 4 G (a fixed
//     rule: n changes the doubles, so it depends on the filter's length
//     only). Frames do not depend on how a stream is cut into blocks or a
//     signal into pieces.
//   - A frame whose input holds an infinite or NaN sample (in either half)
//     takes the direct sums instead (each output's real taps in ascending
//     order from +0.0, as the one-stage definition), so that such a sample
//     spoils only the outputs whose filter span it is in, and not a whole
//     frame.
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
    /// The largest FFT this stage uses.
    static constexpr int32_t max_frame_log2 = 12;

    /// log2 of the frame's FFT size for a branch filter of `branch_taps`
    /// taps: the smallest power of two at least 4 times as long.
    static int32_t frame_log2(int64_t branch_taps);

    /// Whether a filter of `taps` taps at up / down can run this way: a
    /// change by 2, and a frame within max_frame_log2.
    static bool suits(int32_t taps, int64_t up, int64_t down);

    /// How many more input frames than the direct sums an output of this
    /// stage may wait for (its frame's newest input): 2 B going up, 4 B
    /// going down, for a filter that suits().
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
    int64_t period_outputs() const { return up_ == 2 ? 4 * block_ : 2 * block_; }
    int64_t period_inputs() const { return up_ == 2 ? 2 * block_ : 4 * block_; }
    int64_t frame_size() const { return fft_.size(); }

    /// The newest input frame that output k's frame reads.
    int64_t top(int64_t k) const;
    /// How many input frames before top(k) the frame reads, at most.
    int64_t reach() const { return up_ == 2 ? fft_.size() + block_ : 2 * (fft_.size() + block_); }
    /// How far past the last input frame the outputs of a flush may read.
    int64_t look_ahead() const { return period_inputs() + 2 * offset_ + 4; }
    /// The first output whose newest input frame is `frame` or later.
    int64_t first_output_reading(int64_t frame) const;

    /// Outputs [k_begin, k_end) of every channel into out (as
    /// PolyphaseFilter::compute). Frames cut by either end are computed
    /// whole and only their outputs in the range kept. `reference` and
    /// `portable` run the plain FFT loops; the vector paths the same
    /// butterflies in vectors. `scratch`, when given, holds
    /// scratch_doubles(x.channels) doubles (64-byte aligned) for the
    /// transforms, which the call otherwise allocates itself (and, failing
    /// that, takes the direct sums). `far`: the outputs are written past the
    /// caches where the stores can stream (output_stores.hpp).
    void compute(const PolyphaseFilter::Frames& x, int64_t k_begin, int64_t k_end, double* out, KernelPath path,
                 double* scratch = nullptr, bool far = false) const;

    /// The doubles a call's transforms use for `channels` channels.
    int64_t scratch_doubles(int32_t channels) const;

    int64_t stored_doubles() const { return h_.size() + 6 * fft_.size(); }

private:

    int64_t frame_of(int64_t k) const { return floor_div(k, period_outputs()); }
    // A channel's frame takes 4 n doubles of work, w: two complex arrays
    // A (re at w, im at w + n) and B (re at w + 2 n, im at w + 3 n). In:
    // the halves' input in A, and going down their odd samples in B. Out:
    // going up a * x in A and b * x in B, going down the sum in A.
    //
    // Frame f of one channel into w; false where its input is not all
    // finite (w then holds nothing useful).
    bool frame(const PolyphaseFilter::Frames& x, int32_t channel, int64_t f, double* w,
               const InterleaveKernels& kernels, KernelPath path) const;
    // One or two channels' frames f side by side in work (channel c's at
    // work + 4 n c), read from the buffer in one pass a half; false where
    // any input is not finite (work then holds nothing useful).
    bool frame_together(const PolyphaseFilter::Frames& x, int64_t f, double* work, const InterleaveKernels& kernels,
                        KernelPath path) const;
    // A frame's transforms, products with the branches' spectra, and
    // inverses, in w.
    void transform(double* w, KernelPath path) const;
    // Outputs [a, b) of one channel's half (starting at output `base`)
    // into out, output a at out[0]: going up, output base + 2 j from
    // first[G - 1 + j] and base + 2 j + 1 from second[G - 1 + j]; going
    // down, base + j from first[G - 1 + j].
    void write_outputs(const double* first, const double* second, int32_t channel, int32_t channels, int64_t base,
                       int64_t a, int64_t b, double* out) const;
    // The same for all of one or two channels at once (channel c's arrays
    // first[c] and second[c]).
    void write_all_channels(const double* const* first, const double* const* second, int32_t channels, int64_t base,
                            int64_t a, int64_t b, double* out, const InterleaveKernels& kernels, bool far) const;
    double direct_output(const PolyphaseFilter::Frames& x, int32_t channel, int64_t k) const;

    int64_t up_ = 2, down_ = 1;
    int32_t taps_ = 0;
    int64_t half_ = 0;
    AlignedArray h_;
    int64_t branch_ = 0;  // G
    int64_t offset_ = 0;  // d
    int64_t block_ = 0;   // B, a half's values
    Fft fft_;
    AlignedArray even_re_, even_im_, odd_re_, odd_im_;  // the spectra of a and b, divided by n
};

}  // namespace sigkit::internal
