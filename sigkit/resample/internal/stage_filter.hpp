#pragma once
// One stage's arithmetic: the direct sums of the polyphase form, or, for
// the steep change by 2 of a preset's plan, the FFT convolution. The two
// share one interface (polyphase.hpp); the stream and the whole-signal code
// see only this. Not installed.

#include <cstdint>

#include "sigkit/resample/internal/fft_convolution.hpp"
#include "sigkit/resample/internal/polyphase.hpp"

namespace sigkit::internal {

class StageFilter {
public:
    /// Builds the stage; `by_fft` asks for the FFT convolution, which the
    /// filter must suit (FftConvolution::suits); `first` says the stage
    /// reads the caller's input (PolyphaseFilter::build). False when out of
    /// memory.
    bool build(const double* h, int32_t taps, int64_t up, int64_t down, bool by_fft, bool first) {
        fft_ = by_fft;
        return fft_ ? convolution_.build(h, taps, up, down) : polyphase_.build(h, taps, up, down, first);
    }

    bool by_fft() const { return fft_; }
    int64_t up() const { return fft_ ? convolution_.up() : polyphase_.up(); }
    int64_t down() const { return fft_ ? convolution_.down() : polyphase_.down(); }
    int32_t taps() const { return fft_ ? convolution_.taps() : polyphase_.taps(); }
    const double* coefficients() const { return fft_ ? convolution_.coefficients() : polyphase_.coefficients(); }
    int64_t half() const { return fft_ ? convolution_.half() : polyphase_.half(); }
    int64_t period_outputs() const { return fft_ ? convolution_.period_outputs() : polyphase_.period_outputs(); }
    int64_t period_inputs() const { return fft_ ? convolution_.period_inputs() : polyphase_.period_inputs(); }
    int64_t top(int64_t k) const { return fft_ ? convolution_.top(k) : polyphase_.top(k); }
    int64_t reach() const { return fft_ ? convolution_.reach() : polyphase_.reach(); }
    int64_t first_output_reading(int64_t frame) const {
        return fft_ ? convolution_.first_output_reading(frame) : polyphase_.first_output_reading(frame);
    }
    /// How many frames past the last input frame a flush's outputs read.
    int64_t look_ahead() const {
        return fft_ ? convolution_.look_ahead() : ceil_div(polyphase_.half(), polyphase_.up()) + 2;
    }
    /// `scratch` as for PolyphaseFilter::compute (scratch_doubles of them);
    /// `far`: written past the caches (output_stores.hpp).
    void compute(const PolyphaseFilter::Frames& x, int64_t k_begin, int64_t k_end, double* out, KernelPath path,
                 double* scratch = nullptr, bool far = false) const {
        if (fft_) {
            convolution_.compute(x, k_begin, k_end, out, path, scratch, far);
        } else {
            polyphase_.compute(x, k_begin, k_end, out, path, scratch, far);
        }
    }
    int64_t scratch_doubles(int32_t channels) const {
        return fft_ ? convolution_.scratch_doubles(channels) : polyphase_.phase_scratch_doubles(channels);
    }
    /// Whether the outputs avoid the one-at-a-time loop (group kernels or FFT).
    bool grouped() const { return fft_ || polyphase_.grouped(); }
    /// Whether whole runs of 8 periods go through the phase kernels.
    bool phase_runs() const { return !fft_ && polyphase_.phase_runs(); }
    int64_t stored_doubles() const { return fft_ ? convolution_.stored_doubles() : polyphase_.stored_doubles(); }

private:
    bool fft_ = false;
    PolyphaseFilter polyphase_;
    FftConvolution convolution_;
};

}  // namespace sigkit::internal
