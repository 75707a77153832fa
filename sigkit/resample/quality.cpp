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

// The wide stage's weight in the estimate of a split's work, and the most
// of one stage's work a split may cost (see plan.hpp).
constexpr double wide_stage_weight = 1.5;
constexpr double split_limit = 0.87;
// The wide stage's attenuation is the preset's, and at least this: its
// pass-band ripple then stays far below the steep stage's (at 60 dB each
// stage would ripple by up to 0.0087 dB, together more than 0.01 dB).
constexpr double wide_least_attenuation_db = 100.0;

bool split_pays(int64_t low_rate, int64_t high_rate) {
    const double r = static_cast<double>(high_rate) / static_cast<double>(low_rate);
    // One stage: high / 0.045 (steep, at the higher rate). Two: the steep
    // stage at twice the lower rate, 2 low / 0.045, and the wide stage,
    // high * 2 / (1.5 - 0.455), weighted.
    const double relative = 2.0 / r + wide_stage_weight * (2.0 / 1.045) * 0.045;
    return relative <= split_limit;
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

    // The wide stage's ratio, reduced: 2 fi -> fo going up, fi -> 2 fo going down.
    const bool going_up = fo > 2 * fi, going_down = fi > 2 * fo;
    const int64_t wide_in = going_up ? 2 * fi : fi, wide_out = going_up ? fo : 2 * fo;
    const int64_t wide_common = std::gcd(wide_in, wide_out);
    const int64_t wide_up = wide_out / wide_common, wide_down = wide_in / wide_common;
    const bool fits = wide_up <= resampler_max_factor && wide_down <= resampler_max_factor;

    if ((going_up || going_down) && fits && split_pays(std::min(fi, fo), std::max(fi, fo))) {
        // The steep stage: the preset's design for 2 / 1 or 1 / 2. The wide
        // one: pass band to 0.91 fN, stop band from 3 fN, in its own
        // stuffed signal's cycles: fN is a quarter of the doubled rate.
        const double nyquist = 0.5 / 2.0;
        const ResampleStagePlan steep{going_up ? 2 : 1, going_up ? 1 : 2, going_up ? fi : 2 * fo,
                                      figures.passband_end * nyquist, nyquist, a};
        const double wide_factor = static_cast<double>(going_up ? wide_up : wide_down);
        const ResampleStagePlan wide{wide_up, wide_down, wide_in, figures.passband_end * 0.25 / wide_factor,
                                     0.75 / wide_factor, std::max(a, wide_least_attenuation_db)};
        plan->stage_count = 2;
        plan->stages[0] = going_up ? steep : wide;
        plan->stages[1] = going_up ? wide : steep;
        return Status::ok;
    }
    const double nyquist = 0.5 / static_cast<double>(std::max(up, down));
    plan->stage_count = 1;
    plan->stages[0] = ResampleStagePlan{up, down, fi, figures.passband_end * nyquist, nyquist, a};
    return Status::ok;
}

}  // namespace sigkit
