#include "sigkit/resample/quality.hpp"

#include <algorithm>
#include <numeric>

#include "sigkit/core/internal/name_table.hpp"
#include "sigkit/resample/plan.hpp"
#include "sigkit/resample/resampler.hpp"

namespace sigkit {

namespace {

constexpr internal::Named<ResampleQuality> quality_names[] = {
    {ResampleQuality::quick, "quick"},
    {ResampleQuality::medium, "medium"},
    {ResampleQuality::high, "high"},
    {ResampleQuality::very_high, "very_high"},
};

}  // namespace

const char* resample_quality_name(ResampleQuality quality) {
    return internal::name_in(quality_names, quality, "unknown");
}

bool parse_resample_quality(const char* name, ResampleQuality* quality) {
    return internal::parse_in(quality_names, name, quality);
}

ResampleFilterSpec resample_quality_spec(ResampleQuality quality) {
    switch (quality) {
        case ResampleQuality::quick: return {0.91, 60.0, 1.0};
        case ResampleQuality::medium: return {0.91, 100.0, 1.0};
        case ResampleQuality::high: return {0.91, 140.0, 1.0};
        case ResampleQuality::very_high: return {0.91, 190.0, 1.0};
    }
    return {0.91, 0.0, 1.0};
}

// ---- the presets' plans (plan.hpp) ----
namespace {

// The steep stage runs by FFT convolution at the presets where that is
// cheaper than its direct sums (high and very_high; at quick and medium
// the filter is too short for the FFT to pay), and its work per output is
// then this share of the direct sums' (measured on whole two-stage
// conversions, stream and hand-over included: see docs/performance.md).
bool steep_by_fft(ResampleQuality quality) {
    return quality == ResampleQuality::high || quality == ResampleQuality::very_high;
}
double steep_share(ResampleQuality quality) {
    switch (quality) {
        case ResampleQuality::high: return 0.4;
        case ResampleQuality::very_high: return 0.3;
        default: return 1.0;
    }
}
// The most of one stage's work a split may cost, and the wide stage's part
// of a split's work (as a share of one stage's; Kaiser's length formula
// with the wide stage's taps weighted 1.5 for their short sums).
constexpr double split_limit = 0.87;
// Going down with the FFT stage, the wide stage runs first and hands the
// FFT stage twice the output rate. Such a split measured faster than one
// stage wherever the estimate is at most one stage's work (by 1.15 to 1.6
// times at 48 -> 44.1, 48 -> 45, 96 -> 88.2, 32 -> 22.05 and 22.05 -> 16
// kHz), so that is the limit.
constexpr double split_limit_down_by_fft = 1.0;
constexpr double wide_stage_share = 1.5 * (2.0 / 1.045) * 0.045;
// The wide stage's attenuation is the preset's, and at least this: its
// pass-band ripple then stays far below the steep stage's (at 60 dB each
// stage would ripple by up to 0.0087 dB, together more than 0.01 dB).
constexpr double wide_least_attenuation_db = 100.0;
// Near equal rates (r below 3) a tone just above the lower Nyquist
// frequency leaves two spurs of about the same size, one through the steep
// stage's stop band and one through the wide stage's (an image that folds
// into the pass band), which together must stay below the preset's figure:
// there the wide stage takes this much more. Further apart the image lies
// well past the wide stage's stop-band edge.
constexpr double near_extra_attenuation_db = 10.0;

// The estimated work of two stages relative to one, r = higher rate / lower
// rate: the steep stage at twice the lower rate (2 / r of one stage's
// outputs, at its share), and the wide stage.
double split_cost(double r, ResampleQuality quality) {
    return 2.0 / r * steep_share(quality) + wide_stage_share * std::max(2.0 / r, 1.0);
}

}  // namespace

Status resample_plan(int32_t input_rate, int32_t output_rate, ResampleQuality quality, ResamplePlan* plan) {
    if (plan == nullptr) return Status::missing_argument;
    *plan = ResamplePlan{0, {}};
    if (input_rate <= 0 || output_rate <= 0) return Status::invalid_rate;
    const ResampleFilterSpec figures = resample_quality_spec(quality);
    if (figures.attenuation_db <= 0.0) return Status::invalid_quality;

    const int64_t fi = input_rate, fo = output_rate;
    const int64_t common = std::gcd(fi, fo);
    const int64_t up = fo / common, down = fi / common;
    const double a = figures.attenuation_db;

    // Exactly 2 / 1 or 1 / 2 where the FFT pays: the steep stage alone.
    if (steep_by_fft(quality) && ((up == 2 && down == 1) || (up == 1 && down == 2))) {
        plan->stage_count = 1;
        plan->stages[0] = ResampleStagePlan{up, down, fi, figures.passband_end * 0.25, 0.25, a, true};
        return Status::ok;
    }

    // The wide stage's ratio, reduced: 2 fi -> fo going up, fi -> 2 fo going down.
    const bool going_up = fo > fi, going_down = fi > fo;
    const int64_t wide_in = going_up ? 2 * fi : fi, wide_out = going_up ? fo : 2 * fo;
    const int64_t wide_common = std::gcd(wide_in, wide_out);
    const int64_t wide_up = wide_out / wide_common, wide_down = wide_in / wide_common;
    const bool fits = wide_up <= resampler_max_factor && wide_down <= resampler_max_factor;
    const double r = static_cast<double>(std::max(fi, fo)) / static_cast<double>(std::min(fi, fo));

    const double limit = going_down && steep_by_fft(quality) ? split_limit_down_by_fft : split_limit;
    if ((going_up || going_down) && fits && split_cost(r, quality) <= limit) {
        // The steep stage: the preset's design for 2 / 1 or 1 / 2. The wide
        // one: pass band to 0.91 fN, stop band from 3 fN (fN = half the
        // lower rate, a quarter of the doubled rate), in its own stuffed
        // signal's cycles: that signal runs at L times the wide stage's
        // input rate, M times its output rate, one of which is the doubled
        // lower rate.
        const double nyquist = 0.5 / 2.0;
        const ResampleStagePlan steep{going_up ? 2 : 1, going_up ? 1 : 2, going_up ? fi : 2 * fo,
                                      figures.passband_end * nyquist, nyquist, a, steep_by_fft(quality)};
        const double wide_factor = static_cast<double>(going_up ? wide_up : wide_down);
        const double wide_attenuation =
            std::max(a, wide_least_attenuation_db) + (r < 3.0 ? near_extra_attenuation_db : 0.0);
        const ResampleStagePlan wide{wide_up, wide_down, wide_in, figures.passband_end * 0.25 / wide_factor,
                                     0.75 / wide_factor, wide_attenuation, false};
        plan->stage_count = 2;
        plan->stages[0] = going_up ? steep : wide;
        plan->stages[1] = going_up ? wide : steep;
        return Status::ok;
    }
    const double nyquist = 0.5 / static_cast<double>(std::max(up, down));
    plan->stage_count = 1;
    plan->stages[0] = ResampleStagePlan{up, down, fi, figures.passband_end * nyquist, nyquist, a, false};
    return Status::ok;
}

}  // namespace sigkit
