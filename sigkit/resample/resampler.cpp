#include "sigkit/resample/resampler.hpp"

#include <cmath>
#include <cstdint>

#include "sigkit/core/internal/stream_calls.hpp"
#include "sigkit/resample/internal/output_stores.hpp"
#include "sigkit/resample/internal/resampler_state.hpp"
#include "sigkit/resample/internal/round_to_nearest.hpp"

namespace sigkit {

namespace {

using internal::ResamplerState;

// Frames one process call takes at most; longer calls would let the counts
// that hold frame times L overflow.
constexpr int64_t max_call_frames = int64_t{1} << 40;
// Once the absolute frame count passes this, every absolute index is moved
// back by whole periods, so a stream can run for ever.
constexpr int64_t rebase_threshold = int64_t{1} << 41;

bool valid_quality(ResampleQuality quality) {
    switch (quality) {
        case ResampleQuality::quick:
        case ResampleQuality::medium:
        case ResampleQuality::high:
        case ResampleQuality::very_high:
            return true;
    }
    return false;
}

}  // namespace

Resampler::Resampler() noexcept = default;
Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&& other) noexcept = default;
Resampler& Resampler::operator=(Resampler&& other) noexcept = default;

Status Resampler::create(int32_t input_rate, int32_t output_rate, int32_t channel_count, ResampleQuality quality,
                         FilterDelay delay) {
    state_.reset();
    if (!valid_quality(quality)) return Status::invalid_quality;
    return internal::make_resampler_state(input_rate, output_rate, channel_count, delay, &quality, nullptr, nullptr, 0,
                                          &state_);
}

Status Resampler::create(int32_t input_rate, int32_t output_rate, int32_t channel_count,
                         const ResampleFilterSpec* filter_spec, FilterDelay delay) {
    state_.reset();
    if (filter_spec == nullptr) return Status::missing_argument;
    if (!(filter_spec->passband_end > 0.0 && filter_spec->passband_end < 1.0) ||
        !(filter_spec->attenuation_db >= 20.0 && filter_spec->attenuation_db <= 300.0) ||
        !std::isfinite(filter_spec->gain)) {
        return Status::invalid_filter_spec;
    }
    return internal::make_resampler_state(input_rate, output_rate, channel_count, delay, nullptr, filter_spec, nullptr,
                                          0, &state_);
}

Status Resampler::create(int32_t input_rate, int32_t output_rate, int32_t channel_count, const double* coefficients,
                         int32_t tap_count, FilterDelay delay) {
    state_.reset();
    if (coefficients == nullptr) return Status::missing_argument;
    return internal::make_resampler_state(input_rate, output_rate, channel_count, delay, nullptr, nullptr, coefficients,
                                          tap_count, &state_);
}

int64_t Resampler::output_frames(int64_t input_frames) const {
    if (!state_ || input_frames < 0 || input_frames > max_call_frames) return -1;
    if (state_->ended || input_frames == 0) return 0;
    return state_->ready_after(input_frames);
}

Status Resampler::process(const double* input, int64_t input_frames, double* output, int64_t output_capacity,
                          int64_t* written) {
    Status status = internal::stream_call_start(is_open(), state_ && state_->ended, written);
    if (status != Status::ok) return status;
    if (input_frames < 0 || input_frames > max_call_frames) return Status::invalid_frame_count;
    if (input_frames == 0) return Status::ok;
    if (input == nullptr) return Status::missing_argument;
    const int64_t expected = output_frames(input_frames);
    status = internal::output_room(expected, output, output_capacity);
    if (status != Status::ok) return status;
    ResamplerState& r = *state_;

    internal::RoundToNearest rounding;
    for (int32_t i = 0; i < r.stage_count; ++i) {
        if (r.stages[i].received > rebase_threshold) r.stages[i].rebase();
    }
    *written = r.process(input, input_frames, output, internal::far_output(expected, r.channels));
    return Status::ok;
}

int64_t Resampler::flush_frames() const {
    if (!state_ || state_->ended) return 0;
    return state_->outstanding();
}

Status Resampler::flush(double* output, int64_t output_capacity, int64_t* written) {
    Status status = internal::stream_call_start(is_open(), state_ && state_->ended, written);
    const int64_t total = flush_frames();
    if (status == Status::ok) status = internal::output_room(total, output, output_capacity);
    if (status != Status::ok) return status;
    ResamplerState& r = *state_;

    internal::RoundToNearest rounding;
    *written = r.flush(output, internal::far_output(total, r.channels));
    r.ended = true;
    return Status::ok;
}

void Resampler::reset() {
    if (state_) state_->start();
}

Status Resampler::set_threads(int32_t threads) {
    if (!state_ || threads < 1 || threads > resampler_max_threads) return Status::invalid_argument;
    ResamplerState& r = *state_;
    if (r.stage_count == 2 && !r.size_between(threads)) return Status::out_of_memory;
    for (int32_t i = 0; i < r.stage_count; ++i) {
        if (!r.stages[i].size_scratch(threads)) return Status::out_of_memory;
    }
    for (int32_t i = 0; i < r.stage_count; ++i) r.stages[i].threads = threads;
    return Status::ok;
}

int32_t Resampler::threads() const { return state_ ? state_->stages[0].threads : 0; }

int64_t Resampler::latency() const { return state_ ? state_->latency : 0; }

ResamplerInfo Resampler::info() const {
    if (!state_) return ResamplerInfo{0, 0, 0, 0, 0, 0, 0, FilterDelay::compensated, 0};
    const ResamplerState& r = *state_;
    int32_t taps = 0;
    for (int32_t i = 0; i < r.stage_count; ++i) taps += r.stages[i].filter.taps();
    return ResamplerInfo{r.input_rate, r.output_rate, r.channels, r.up, r.down, taps, r.latency, r.delay, state_bytes()};
}

int64_t Resampler::state_bytes() const {
    if (!state_) return 0;
    int64_t doubles = state_->between.size();
    for (int32_t i = 0; i < state_->stage_count; ++i) {
        doubles += state_->stages[i].filter.stored_doubles() + state_->stages[i].buffer.size() +
                   state_->stages[i].scratch.size();
    }
    return doubles * int64_t{sizeof(double)};
}

const double* Resampler::coefficients() const {
    return state_ && state_->stage_count == 1 ? state_->stages[0].filter.coefficients() : nullptr;
}

int32_t Resampler::stage_count() const { return state_ ? state_->stage_count : 0; }

ResamplerStage Resampler::stage(int32_t index) const {
    if (!state_ || index < 0 || index >= state_->stage_count) return ResamplerStage{0, 0, 0, nullptr};
    const internal::StageFilter& f = state_->stages[index].filter;
    return ResamplerStage{f.up(), f.down(), f.taps(), f.coefficients()};
}

}  // namespace sigkit
