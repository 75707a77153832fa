#pragma once
// How a preset converts a rate pair: one stage, or two.
//
// One stage is the whole conversion L / M with the preset's steep filter
// (quality.hpp): transition band 0.91 fN .. fN, fN the lower rate's
// Nyquist frequency. Its cost per second is about max(input rate, output
// rate) times the taps per output the preset's table gives.
//
// Far from equal rates most of that work is wasted on a steep filter
// running at the higher rate, so the plan may split the conversion in two,
// each stage itself a rational resampler with its delay taken out:
//   - going up by more than 2 (output rate fo > 2 fi): first the steep
//     filter at twice the input rate (interpolation by 2, the preset's own
//     design for L / M = 2 / 1), then 2 fi -> fo with a wide transition
//     band, from 0.91 fN (fN = fi / 2) to 3 fN, where the first image of
//     the doubled signal's content begins;
//   - going down by more than 2 (fi > 2 fo): first fi -> 2 fo with the wide
//     transition band (0.91 fN to 3 fN, fN = fo / 2: what lies above 3 fN
//     folds back onto the band the output keeps), then the steep filter
//     decimating by 2.
// Each stage is designed for the preset's attenuation (the wide one for at
// least 100 dB, so that the two pass-band ripples stay within the preset's
// +-0.01 dB together): every component the
// first stage leaves at least that far down stays so through the second,
// and the second removes what would land in the output by its own
// resampling. A whole signal of N frames becomes ceil(N L1 / M1) frames
// after the first stage and ceil(N L / M) after the second (the integer
// stage, by 2, comes first going up and last going down, so no frame count
// is rounded twice).
//
// Near equal rates (r below 3, see below) both splits also apply with fo
// between fi and 2 fi (or fi between fo and 2 fo): the steep stage doubles
// (halves) the rate, and the wide stage goes from 2 fi down to fo (from fi
// up to 2 fo), its stop band still from 3 fN; there the wide stage takes
// 10 dB more than its figure, because a tone just above fN then leaves
// two spurs of about the same size, one through each stage.
//
// At `high` and `very_high` the steep stage is computed as an FFT
// convolution (exact in its own way: the library's FFT, frames anchored at
// absolute positions), which costs about 0.4 (`high`) and 0.3
// (`very_high`) of its direct sums per output, measured on whole
// conversions; at `quick` and `medium` the filter is too short for that to
// pay and the steep stage is direct sums. A conversion by exactly 2 at
// `high` or `very_high` is that FFT stage alone.
//
// The choice is this pure function of the two rates and the preset: with
// r = max(fi, fo) / min(fi, fo) and s the steep stage's share above (1 for
// direct sums), the estimated work of two stages relative to one (from
// Kaiser's length formula, the wide stage counted one and a half times for
// its shorter, less efficient sums) is 2 s / r + 0.129 max(2 / r, 1); the
// plan takes two stages where that is at most 0.87, or going down at
// `high` and `very_high` at most 0.65 (there the wide stage runs first and
// hands the FFT stage twice the output rate, which measured about 0.2 of
// one stage more than the estimate), and where each stage's reduced L and
// M stay within 2^22; else one stage. That is: at `quick` and `medium` r
// above about 2.7 (8 -> 44.1 kHz, 44.1 -> 16 kHz, 48 -> 8 kHz and the
// like); at `high` up by more than about 1.22 (16 -> 22.05 kHz) and down by
// more than about 1.63 (96 -> 44.1 kHz); at `very_high` up by any ratio
// (44.1 -> 48 kHz) and down by more than about 1.32. Rates given with an explicit filter (ResampleFilterSpec
// or coefficients) always run in one stage of direct sums.

#include <cstdint>

#include "sigkit/core/status.hpp"
#include "sigkit/resample/quality.hpp"

namespace sigkit {

/// One stage of a plan: a rational resampler with a designed low-pass.
struct ResampleStagePlan {
    int64_t up;               ///< L of the stage's reduced ratio
    int64_t down;             ///< M of the stage's reduced ratio
    int64_t input_rate;       ///< the stage's input rate, frames per second
    double passband_end;      ///< cycles per sample of the stage's zero-stuffed signal (L times its input rate)
    double stopband_edge;     ///< the same unit; the stop band starts here
    double attenuation_db;    ///< the stop band's attenuation
    bool fft_convolution;     ///< the stage is the steep change by 2, computed by FFT convolution
};

/// The most stages a plan has.
constexpr int32_t resample_max_stages = 2;

/// A preset's stages for one rate pair, in the order the signal passes them.
struct ResamplePlan {
    int32_t stage_count;                            ///< 1 or 2
    ResampleStagePlan stages[resample_max_stages];  ///< the first stage_count are set, the rest zero
};

/// The plan for converting `input_rate` to `output_rate` (both above 0) with
/// `quality`; invalid_rate or invalid_quality, with *plan zeroed, for
/// arguments outside those; missing_argument for null. It does not check
/// that the filters can be made (Resampler::create does: ratio_unsupported,
/// filter_too_long).
[[nodiscard]] Status resample_plan(int32_t input_rate, int32_t output_rate, ResampleQuality quality,
                                   ResamplePlan* plan);

}  // namespace sigkit
