#include "sigkit/resample/resampler.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "sigkit/core/internal/stream_calls.hpp"
#include "sigkit/resample/internal/filter_design.hpp"
#include "sigkit/resample/internal/polyphase.hpp"
#include "sigkit/resample/internal/seam.hpp"

namespace sigkit {

namespace {

using internal::ceil_div;
using internal::floor_div;

// Frames one process call takes at most; longer calls would let the counts
// that hold frame times L overflow.
constexpr int64_t max_call_frames = int64_t{1} << 40;
// Once the absolute frame count passes this, every absolute index is moved
// back by whole periods, so a stream can run for ever.
constexpr int64_t rebase_threshold = int64_t{1} << 41;

// Sets round-to-nearest for the lifetime of the object and restores the
// caller's mode afterwards.
class RoundToNearest {
public:
    RoundToNearest() : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~RoundToNearest() {
        if (saved_ != FE_TONEAREST) std::fesetround(saved_);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    int saved_;
};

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

namespace internal {

struct ResamplerState {
    int32_t input_rate = 0, output_rate = 0, channels = 0;
    FilterDelay delay = FilterDelay::compensated;
    sigkit::KernelPath path = sigkit::default_kernel_path();
    internal::PolyphaseFilter filter;
    int64_t latency = 0;
    int64_t first_output = 0;  // 0, or -latency without compensation

    // The history: input frames [origin, origin + capacity), of which those
    // from `received` on are zero (the look-ahead of the flush reads them).
    // A block is read straight from the caller's array; only its first
    // `bridge` frames pass through here, for the outputs whose filter span
    // reaches back into earlier blocks, and its last frames stay here for
    // the next block.
    internal::AlignedArray buffer;
    int64_t capacity = 0;    // frames
    int64_t bridge = 0;      // frames
    int64_t look_ahead = 0;  // frames past the last one that the flush reads
    int64_t origin = 0;

    int64_t received = 0;     // input frames taken
    int64_t next_output = 0;  // the next output to return
    bool ended = false;

    void start() {
        received = 0;
        next_output = first_output;
        ended = false;
        origin = std::min<int64_t>(0, filter.top(first_output) - filter.reach()) - 8;
        std::fill(buffer.data(), buffer.data() + buffer.size(), 0.0);
    }

    internal::PolyphaseFilter::Frames history() const { return {buffer.data(), origin, channels}; }

    // The first frame an output from next_output on may read.
    int64_t oldest_needed() const { return filter.top(next_output) - filter.reach() - 8; }

    // Drops the frames no output from next_output on reads (all of them
    // when those outputs lie wholly in frames still to come).
    void compact() {
        const int64_t keep_from = std::min(received, std::max(origin, oldest_needed()));
        if (keep_from == origin) return;
        const int64_t kept = std::max<int64_t>(0, received - keep_from);
        const int64_t held = received - origin;  // frames that held samples; the rest is zero already
        if (kept > 0) {
            std::memmove(buffer.data(), buffer.data() + (keep_from - origin) * channels,
                         static_cast<std::size_t>(kept * channels) * sizeof(double));
        }
        std::fill(buffer.data() + kept * channels, buffer.data() + std::max(held, kept) * channels, 0.0);
        origin = keep_from;
    }

    // Appends frames to the history (after the frames it holds).
    void append(const double* frames, int64_t count) {
        std::memcpy(buffer.data() + (received - origin) * channels, frames,
                    static_cast<std::size_t>(count * channels) * sizeof(double));
        received += count;
    }

    // Moves every absolute index back by whole periods (same outputs, same
    // doubles: the arithmetic depends on indices only modulo a period).
    void rebase() {
        const int64_t periods = floor_div(received, filter.period_inputs()) - 1;
        if (periods <= 0) return;
        const int64_t frames = periods * filter.period_inputs();
        received -= frames;
        origin -= frames;
        next_output -= periods * filter.period_outputs();
    }

    // The number of outputs the whole signal so far gives: ceil(N L / M).
    int64_t end_output() const {
        const int64_t period = floor_div(received, filter.period_inputs());
        const int64_t offset = received - period * filter.period_inputs();
        return period * filter.period_outputs() + ceil_div(offset * filter.up(), filter.down());
    }

    // Computes outputs [next_output, k_end) from `x` into `out`.
    void compute(const internal::PolyphaseFilter::Frames& x, int64_t k_end, double* out) {
        if (k_end <= next_output) return;
        filter.compute(x, next_output, k_end, out, path);
        next_output = k_end;
    }
};

struct ResamplerAccess {
    static ResamplerState* state(const Resampler& r) { return r.state_.get(); }
};

}  // namespace internal

namespace {

using internal::ResamplerState;

// Checks the arguments, designs or checks the filter, and makes the state.
Status make(int32_t input_rate, int32_t output_rate, int32_t channel_count, FilterDelay delay,
            const ResampleFilterSpec* filter_spec, const double* given, int32_t given_taps,
            std::unique_ptr<ResamplerState>* made) {
    if (input_rate <= 0 || output_rate <= 0) return Status::invalid_rate;
    if (channel_count < 1 || channel_count > resampler_max_channels) return Status::invalid_channel_count;
    if (delay != FilterDelay::compensated && delay != FilterDelay::uncompensated) return Status::invalid_argument;
    const int64_t common = std::gcd(int64_t{input_rate}, int64_t{output_rate});
    const int64_t up = output_rate / common, down = input_rate / common;
    if (up > resampler_max_factor || down > resampler_max_factor) return Status::ratio_unsupported;

    internal::AlignedArray designed;
    const double* h = given;
    int32_t taps = given_taps;
    RoundToNearest rounding;  // the design's arithmetic depends on it
    if (filter_spec != nullptr) {
        const Status designed_status = internal::design_resampling_lowpass(up, down, *filter_spec, &designed, &taps);
        if (designed_status != Status::ok) return designed_status;
        h = designed.data();
    } else {
        if (taps < 1 || taps % 2 == 0 || taps > resampler_max_taps) return Status::invalid_coefficients;
        for (int32_t m = 0; m < taps; ++m) {
            if (!std::isfinite(h[m])) return Status::non_finite_coefficients;
        }
    }

    std::unique_ptr<ResamplerState> r(new (std::nothrow) ResamplerState);
    if (!r) return Status::out_of_memory;
    r->input_rate = input_rate;
    r->output_rate = output_rate;
    r->channels = channel_count;
    r->delay = delay;
    if (!r->filter.build(h, taps, up, down)) return Status::out_of_memory;
    r->latency = ceil_div(r->filter.half(), down);
    r->first_output = delay == FilterDelay::compensated ? 0 : -r->latency;
    // The history holds what the outputs of the next block reach back for
    // (reach + 8 frames, and before the first block up to M / L more), the
    // bridge, and the flush's look-ahead of zeros.
    r->bridge = r->filter.reach() + 16;
    r->look_ahead = ceil_div(r->filter.half(), up) + 2;
    r->capacity = r->filter.reach() + 16 + ceil_div(down, up) + r->bridge + r->look_ahead + 8;
    if (!r->buffer.allocate(r->capacity * channel_count)) return Status::out_of_memory;
    r->start();
    *made = std::move(r);
    return Status::ok;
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
    const ResampleFilterSpec filter_spec = resample_quality_spec(quality);
    return make(input_rate, output_rate, channel_count, delay, &filter_spec, nullptr, 0, &state_);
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
    return make(input_rate, output_rate, channel_count, delay, filter_spec, nullptr, 0, &state_);
}

Status Resampler::create(int32_t input_rate, int32_t output_rate, int32_t channel_count, const double* coefficients,
                         int32_t tap_count, FilterDelay delay) {
    state_.reset();
    if (coefficients == nullptr) return Status::missing_argument;
    return make(input_rate, output_rate, channel_count, delay, nullptr, coefficients, tap_count, &state_);
}

int64_t Resampler::output_frames(int64_t input_frames) const {
    if (!state_ || input_frames < 0 || input_frames > max_call_frames) return -1;
    if (state_->ended || input_frames == 0) return 0;
    const int64_t ready = state_->filter.first_output_reading(state_->received + input_frames);
    return std::max<int64_t>(0, ready - state_->next_output);
}

Status Resampler::process(const double* input, int64_t input_frames, double* output, int64_t output_capacity,
                          int64_t* written) {
    Status status = internal::stream_call_start(is_open(), state_ && state_->ended, written);
    if (status != Status::ok) return status;
    if (input_frames < 0 || input_frames > max_call_frames) return Status::invalid_frame_count;
    if (input_frames == 0) return Status::ok;
    if (input == nullptr) return Status::missing_argument;
    status = internal::output_room(output_frames(input_frames), output, output_capacity);
    if (status != Status::ok) return status;
    ResamplerState& r = *state_;

    RoundToNearest rounding;
    if (r.received > rebase_threshold) r.rebase();
    const int64_t channels = r.channels;
    const int64_t first = r.next_output;
    const int64_t block_start = r.received;

    // The outputs that reach back into earlier blocks: from the history,
    // with the bridge of this block's first frames appended.
    r.compact();
    const int64_t bridged = std::min(input_frames, r.bridge);
    r.append(input, bridged);
    r.compute(r.history(), r.filter.first_output_reading(r.received), output);

    // The rest read only this block (their oldest frame lies past the
    // bridge's reach): straight from the caller's array.
    if (input_frames > bridged) {
        const internal::PolyphaseFilter::Frames block{input, block_start, r.channels};
        r.compute(block, r.filter.first_output_reading(block_start + input_frames),
                  output + (r.next_output - first) * channels);
        // The block's last frames become the history.
        r.received = block_start + input_frames;
        r.origin = std::min(r.received, std::max(block_start, r.oldest_needed()));
        const int64_t kept = r.received - r.origin;
        std::memcpy(r.buffer.data(), input + (r.origin - block_start) * channels,
                    static_cast<std::size_t>(kept * channels) * sizeof(double));
        std::fill(r.buffer.data() + kept * channels, r.buffer.data() + r.buffer.size(), 0.0);
    }
    *written = r.next_output - first;
    return Status::ok;
}

int64_t Resampler::flush_frames() const {
    if (!state_ || state_->ended) return 0;
    return std::max<int64_t>(0, state_->end_output() - state_->next_output);
}

Status Resampler::flush(double* output, int64_t output_capacity, int64_t* written) {
    Status status = internal::stream_call_start(is_open(), state_ && state_->ended, written);
    const int64_t total = flush_frames();
    if (status == Status::ok) status = internal::output_room(total, output, output_capacity);
    if (status != Status::ok) return status;
    ResamplerState& r = *state_;

    RoundToNearest rounding;
    // The outstanding outputs read past the last frame, into the zeros that
    // follow it in the history.
    r.compact();
    r.compute(r.history(), r.end_output(), output);
    r.ended = true;
    *written = total;
    return Status::ok;
}

void Resampler::reset() {
    if (state_) state_->start();
}

int64_t Resampler::latency() const { return state_ ? state_->latency : 0; }

ResamplerInfo Resampler::info() const {
    if (!state_) return ResamplerInfo{0, 0, 0, 0, 0, 0, 0, FilterDelay::compensated, 0};
    const ResamplerState& r = *state_;
    return ResamplerInfo{r.input_rate, r.output_rate, r.channels, r.filter.up(), r.filter.down(),
                         r.filter.taps(),  r.latency,     r.delay,    state_bytes()};
}

int64_t Resampler::state_bytes() const {
    if (!state_) return 0;
    return (state_->filter.stored_doubles() + state_->buffer.size()) * int64_t{sizeof(double)};
}

const double* Resampler::coefficients() const { return state_ ? state_->filter.coefficients() : nullptr; }

namespace internal {

void resampler_use_path(Resampler& resampler, KernelPath path) {
    if (ResamplerState* r = ResamplerAccess::state(resampler)) r->path = path;
}

void resampler_rebase(Resampler& resampler) {
    if (ResamplerState* r = ResamplerAccess::state(resampler)) r->rebase();
}

bool resampler_uses_groups(const Resampler& resampler) {
    const ResamplerState* r = ResamplerAccess::state(resampler);
    return r != nullptr && r->filter.grouped();
}

}  // namespace internal

}  // namespace sigkit
