// Making a resampler's state: the checks of the arguments, the design of
// each stage's filter, the latency and the stages' histories.

#include <cmath>
#include <memory>
#include <new>
#include <numeric>

#include "sigkit/resample/internal/filter_design.hpp"
#include "sigkit/resample/internal/resampler_state.hpp"
#include "sigkit/resample/internal/round_to_nearest.hpp"
#include "sigkit/resample/plan.hpp"

namespace sigkit::internal {

Status make_resampler_state(int32_t input_rate, int32_t output_rate, int32_t channel_count, FilterDelay delay,
                            const ResampleQuality* quality, const ResampleFilterSpec* filter_spec,
                            const double* given, int32_t given_taps, std::unique_ptr<ResamplerState>* made) {
    if (input_rate <= 0 || output_rate <= 0) return Status::invalid_rate;
    if (channel_count < 1 || channel_count > resampler_max_channels) return Status::invalid_channel_count;
    if (delay != FilterDelay::compensated && delay != FilterDelay::uncompensated) return Status::invalid_argument;
    const int64_t common = std::gcd(int64_t{input_rate}, int64_t{output_rate});
    const int64_t up = output_rate / common, down = input_rate / common;
    if (up > resampler_max_factor || down > resampler_max_factor) return Status::ratio_unsupported;

    ResamplePlan plan{1, {}};
    ResampleFilterSpec preset_spec{};
    if (quality != nullptr) {
        const Status planned = resample_plan(input_rate, output_rate, *quality, &plan);
        if (planned != Status::ok) return planned;
        preset_spec = resample_quality_spec(*quality);
        if (plan.stage_count == 1) filter_spec = &preset_spec;
    }

    std::unique_ptr<ResamplerState> r(new (std::nothrow) ResamplerState);
    if (!r) return Status::out_of_memory;
    r->input_rate = input_rate;
    r->output_rate = output_rate;
    r->channels = channel_count;
    r->up = up;
    r->down = down;
    r->delay = delay;
    r->stage_count = plan.stage_count;

    RoundToNearest rounding;  // the design's arithmetic depends on it
    AlignedArray designed[resample_max_stages];
    const double* h[resample_max_stages] = {given, nullptr};
    int32_t taps[resample_max_stages] = {given_taps, 0};
    if (plan.stage_count == 1 && filter_spec != nullptr) {
        const Status designed_status = design_resampling_lowpass(up, down, *filter_spec, &designed[0], &taps[0]);
        if (designed_status != Status::ok) return designed_status;
        h[0] = designed[0].data();
    } else if (plan.stage_count == 1) {
        if (taps[0] < 1 || taps[0] % 2 == 0 || taps[0] > resampler_max_taps) return Status::invalid_coefficients;
        for (int32_t m = 0; m < taps[0]; ++m) {
            if (!std::isfinite(given[m])) return Status::non_finite_coefficients;
        }
    } else {
        for (int32_t i = 0; i < plan.stage_count; ++i) {
            const ResampleStagePlan& stage = plan.stages[i];
            const Status designed_status =
                design_lowpass_edges(stage.up, stage.passband_end, stage.stopband_edge,
                                               stage.attenuation_db, preset_spec.gain, &designed[i], &taps[i]);
            if (designed_status != Status::ok) return designed_status;
            h[i] = designed[i].data();
        }
    }

    // Output k can be computed once the input reaches time k M / L plus the
    // look-ahead of every stage: J1/2 stuffed samples of the first stage's
    // input, and J2/2 of the second's, M1 / L1 input frames each. In output
    // frames, (J1/2 L2 + J2/2 M1) / (M1 M2), rounded up (J2 = 0, L2 = M2 = 1
    // for one stage).
    const bool two = plan.stage_count == 2;
    const int64_t m1 = plan.stage_count == 1 ? down : plan.stages[0].down;
    const int64_t h1 = (taps[0] - 1) / 2, h2 = two ? (taps[1] - 1) / 2 : 0;
    const int64_t l2 = two ? plan.stages[1].up : 1, m2 = two ? plan.stages[1].down : 1;
    // An FFT stage gives its outputs a frame at a time: output k waits for
    // the newest input of its frame, at most W input frames of that stage
    // after the one the direct sums would wait for (W = B going up, 2 B
    // going down, B a frame's outputs per branch). That wait, in output
    // frames, is part of the latency, so that an uncompensated stream
    // still keeps pace.
    bool by_fft[resample_max_stages] = {false, false};
    int64_t wait[resample_max_stages] = {0, 0};
    for (int32_t i = 0; i < plan.stage_count; ++i) {
        const int64_t stage_up = two ? plan.stages[i].up : up, stage_down = two ? plan.stages[i].down : down;
        by_fft[i] = quality != nullptr && plan.stages[i].fft_convolution &&
                    FftConvolution::suits(taps[i], stage_up, stage_down);
        if (by_fft[i]) wait[i] = FftConvolution::frame_wait(taps[i], stage_up);
    }
    const int64_t l1 = plan.stage_count == 1 ? up : plan.stages[0].up;
    r->latency = ceil_div(h1 * l2 + h2 * m1 + wait[0] * l1 * l2 + wait[1] * l2 * m1, m1 * m2);
    const int64_t first_output = delay == FilterDelay::compensated ? 0 : -r->latency;
    for (int32_t i = 0; i < plan.stage_count; ++i) {
        const int64_t stage_up = two ? plan.stages[i].up : up, stage_down = two ? plan.stages[i].down : down;
        if (!r->stages[i].build(h[i], taps[i], stage_up, stage_down, by_fft[i], i == 0, channel_count,
                                i == plan.stage_count - 1 ? first_output : 0)) {
            return Status::out_of_memory;
        }
    }
    if (two && !r->size_between(1)) return Status::out_of_memory;
    r->start();
    *made = std::move(r);
    return Status::ok;
}


}  // namespace sigkit::internal
