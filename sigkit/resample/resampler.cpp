#include "sigkit/resample/resampler.hpp"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

#include "sigkit/core/internal/stream_calls.hpp"
#include "sigkit/resample/internal/filter_design.hpp"
#include "sigkit/resample/internal/output_stores.hpp"
#include "sigkit/resample/internal/polyphase.hpp"
#include "sigkit/resample/internal/seam.hpp"
#include "sigkit/resample/internal/stage_filter.hpp"
#include "sigkit/resample/internal/threads.hpp"
#include "sigkit/resample/plan.hpp"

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

// Frames the first of two stages gives per pass, at most: its outputs wait
// in `between` (this many frames of every channel) for the second. A first
// stage with runs of periods (polyphase.hpp) takes passes of about 64 Ki
// samples over the channels instead, so that most of its outputs go in
// whole runs: 10 % faster going down, measured, where longer passes going
// up (the first stage's outputs at the higher rate) measured slower.
constexpr int64_t between_pass_frames = 8192;
constexpr int64_t between_run_pass_samples = 65536;

// Outputs a thread takes at the least when process runs in threads: below
// this the start of a thread costs more than it saves.
constexpr int64_t outputs_per_thread = 8192;

// Outputs [k_begin, k_end) of one stage from `x`, cut into up to `threads`
// ranges at fixed multiples (an FFT stage's frames, else 64 outputs), each
// computed in its own thread, the caller's among them, range i with the
// scratch at scratch + i * scratch_stride (null: none); `far`: written past
// the caches. Every output is the same sum, hence the same double,
// whichever range takes it.
void compute_in_threads(const internal::StageFilter& filter, const internal::PolyphaseFilter::Frames& x,
                        int64_t k_begin, int64_t k_end, double* out, KernelPath path, int32_t threads, double* scratch,
                        int64_t scratch_stride, bool far) {
    const int64_t count = std::min<int64_t>(threads, (k_end - k_begin) / outputs_per_thread);
    if (count <= 1) {
        filter.compute(x, k_begin, k_end, out, path, scratch, far);
        return;
    }
    const int64_t align = filter.by_fft() ? filter.period_outputs() : 64;
    auto split = [&](int64_t i) {
        if (i == count) return k_end;
        const int64_t at = internal::floor_div(k_begin + (k_end - k_begin) * i / count, align) * align;
        return std::clamp(at, k_begin, k_end);
    };
    auto work = [&](int64_t i) {
        RoundToNearest rounding;  // a thread's own floating-point environment
        const int64_t a = i == 0 ? k_begin : split(i), b = split(i + 1);
        if (a < b) {
            filter.compute(x, a, b, out + (a - k_begin) * x.channels, path,
                           scratch == nullptr ? nullptr : scratch + i * scratch_stride, far);
        }
    };
    internal::run_in_threads(count, work);
}

}  // namespace

namespace internal {

// One stage of a resampler: its filter (direct sums or FFT convolution) and
// the stream around it.
struct StageStream {
    internal::StageFilter filter;
    int32_t channels = 0;
    int64_t first_output = 0;  // 0, or minus the latency without compensation (last stage only)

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
    internal::AlignedArray scratch;  // the phase runs' block buffers, one share a thread
    int64_t scratch_stride = 0;
    int32_t threads = 1;      // at most this many compute a call's outputs
    bool far_output = false;  // this call's outputs go past the caches (output_stores.hpp)

    // Arranges the filter and sizes the history for outputs from
    // `first_output` on (`reads_input`: the plan's first stage); false when
    // out of memory.
    bool build(const double* h, int32_t taps, int64_t up, int64_t down, bool by_fft, bool reads_input,
               int32_t channel_count, int64_t first) {
        channels = channel_count;
        first_output = first;
        if (!filter.build(h, taps, up, down, by_fft, reads_input)) return false;
        // The history holds what the outputs of the next block reach back for
        // (reach + 8 frames, and before the first block up to M / L more), the
        // bridge, and the flush's look-ahead of zeros; a last stage that
        // starts earlier than its own latency (the lead-in of two stages)
        // holds the frames before the signal that its first outputs read.
        bridge = filter.reach() + 16;
        look_ahead = filter.look_ahead();
        const int64_t lead = std::max<int64_t>(0, filter.top(-ceil_div(filter.half(), down)) - filter.top(first));
        capacity = filter.reach() + 16 + ceil_div(down, up) + lead + bridge + look_ahead + 8;
        return buffer.allocate(capacity * channel_count) && size_scratch(1);
    }

    // Room for the phase runs of `count` threads (none without phase runs),
    // so that processing allocates nothing; false, and nothing changed, when
    // out of memory.
    bool size_scratch(int32_t count) {
        const int64_t stride = internal::ceil_div(filter.scratch_doubles(channels), 8) * 8;
        internal::AlignedArray room;
        if (stride > 0 && !room.allocate(stride * count)) return false;
        scratch.swap(room);
        scratch_stride = stride;
        return true;
    }

    void start() {
        received = 0;
        next_output = first_output;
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

    // The number of outputs a whole signal of `frames` frames gives: ceil(N L / M).
    int64_t end_output(int64_t frames) const {
        const int64_t period = floor_div(frames, filter.period_inputs());
        const int64_t offset = frames - period * filter.period_inputs();
        return period * filter.period_outputs() + ceil_div(offset * filter.up(), filter.down());
    }

    // How many outputs `frames` more input frames make ready.
    int64_t ready_after(int64_t frames) const {
        return std::max<int64_t>(0, filter.first_output_reading(received + frames) - next_output);
    }

    // How many outputs a flush after `frames` more input frames returns in all.
    int64_t outstanding_after(int64_t frames) const {
        return std::max<int64_t>(0, end_output(received + frames) - next_output);
    }

    // Computes outputs [next_output, k_end) from `x` into `out`.
    void compute(const internal::PolyphaseFilter::Frames& x, int64_t k_end, double* out, KernelPath path) {
        if (k_end <= next_output) return;
        compute_in_threads(filter, x, next_output, k_end, out, path, threads, scratch.data(), scratch_stride,
                           far_output);
        next_output = k_end;
    }

    // Takes `frames` frames (0 or more) and writes the outputs they make
    // ready; returns how many.
    int64_t process(const double* input, int64_t frames, double* output, KernelPath path) {
        const int64_t first = next_output;
        const int64_t block_start = received;

        // The outputs that reach back into earlier blocks: from the history,
        // with the bridge of this block's first frames appended.
        compact();
        const int64_t bridged = std::min(frames, bridge);
        append(input, bridged);
        compute(history(), filter.first_output_reading(received), output, path);

        // The rest read only this block (their oldest frame lies past the
        // bridge's reach): straight from the caller's array.
        if (frames > bridged) {
            const internal::PolyphaseFilter::Frames block{input, block_start, channels};
            compute(block, filter.first_output_reading(block_start + frames),
                    output + (next_output - first) * channels, path);
            // The block's last frames become the history; what the history
            // held beyond them becomes zeros again (the rest already is).
            const int64_t held = received - origin;
            received = block_start + frames;
            origin = std::min(received, std::max(block_start, oldest_needed()));
            const int64_t kept = received - origin;
            std::memcpy(buffer.data(), input + (origin - block_start) * channels,
                        static_cast<std::size_t>(kept * channels) * sizeof(double));
            if (held > kept) std::fill(buffer.data() + kept * channels, buffer.data() + held * channels, 0.0);
        }
        return next_output - first;
    }

    // Writes the outputs still outstanding (they read past the last frame,
    // into the zeros that follow it in the history); returns how many.
    int64_t flush(double* output, KernelPath path) {
        const int64_t first = next_output;
        compact();
        compute(history(), end_output(received), output, path);
        return next_output - first;
    }
};

// Sets a stage's far_output for the lifetime of the object.
class FarOutput {
public:
    FarOutput(StageStream& stage, bool far) : stage_(stage) { stage_.far_output = far; }
    ~FarOutput() { stage_.far_output = false; }
    FarOutput(const FarOutput&) = delete;
    FarOutput& operator=(const FarOutput&) = delete;

private:
    StageStream& stage_;
};

struct ResamplerState {
    int32_t input_rate = 0, output_rate = 0, channels = 0;
    int64_t up = 1, down = 1;
    FilterDelay delay = FilterDelay::compensated;
    sigkit::KernelPath path = sigkit::default_kernel_path();
    int64_t latency = 0;

    // The stages, in the order the signal passes them. With two, the first
    // stage's outputs go through `between` (room for `between_frames`
    // frames) on their way to the second, `chunk` input frames at a time.
    StageStream stages[resample_max_stages];
    int32_t stage_count = 1;
    internal::AlignedArray between;
    int64_t between_frames = 0;
    int64_t chunk = 0;

    bool ended = false;

    void start() {
        for (int32_t i = 0; i < stage_count; ++i) stages[i].start();
        ended = false;
    }

    // Sizes `between` for chunks of `passes` times the usual first-stage
    // output (one per thread, so each thread has a share worth starting);
    // false, and nothing changed, when out of memory. Room for what the
    // first stage gives for one chunk: its outputs come a period (an FFT
    // frame) at a time, and the flush gives the rest of the last period
    // and the filter's look-ahead.
    bool size_between(int64_t passes) {
        const internal::StageFilter& first = stages[0].filter;
        const int64_t pass_frames = first.phase_runs()
                                        ? std::max(between_pass_frames, between_run_pass_samples / channels)
                                        : between_pass_frames;
        const int64_t new_chunk = std::max<int64_t>(1, passes * pass_frames * first.down() / first.up());
        const int64_t frames = (ceil_div(new_chunk, first.period_inputs()) + 2) * first.period_outputs() +
                               ceil_div(first.half(), first.down()) +
                               ceil_div(first.look_ahead() * first.up(), first.down()) + 8;
        internal::AlignedArray room;
        if (!room.allocate(frames * channels)) return false;
        between.swap(room);
        between_frames = frames;
        chunk = new_chunk;
        return true;
    }

    // How many frames process returns for `frames` more input frames.
    int64_t ready_after(int64_t frames) const {
        int64_t n = stages[0].ready_after(frames);
        if (stage_count == 2) n = stages[1].ready_after(n);
        return n;
    }

    // How many frames flush returns.
    int64_t outstanding() const {
        const int64_t first = stages[0].outstanding_after(0);
        return stage_count == 2 ? stages[1].outstanding_after(first) : first;
    }

    // Takes `frames` frames and writes the outputs they make ready; `far`:
    // past the caches (output_stores.hpp).
    int64_t process(const double* input, int64_t frames, double* output, bool far) {
        const FarOutput scope(stages[stage_count - 1], far);
        if (stage_count == 1) return stages[0].process(input, frames, output, path);
        int64_t written = 0;
        for (int64_t done = 0; done < frames;) {
            const int64_t n = std::min(chunk, frames - done);
            const int64_t middle = stages[0].process(input + done * channels, n, between.data(), path);
            written += stages[1].process(between.data(), middle, output + written * channels, path);
            done += n;
        }
        return written;
    }

    int64_t flush(double* output, bool far) {
        const FarOutput scope(stages[stage_count - 1], far);
        if (stage_count == 1) return stages[0].flush(output, path);
        const int64_t middle = stages[0].flush(between.data(), path);
        const int64_t written = stages[1].process(between.data(), middle, output, path);
        return written + stages[1].flush(output + written * channels, path);
    }
};

struct ResamplerAccess {
    static ResamplerState* state(const Resampler& r) { return r.state_.get(); }
};

}  // namespace internal

namespace {

using internal::ResamplerState;

// Checks the arguments, designs or checks the filters, and makes the state:
// a preset (`quality`, `filter_spec` null) in the stages of its plan, an
// explicit design or the caller's coefficients in one stage.
Status make(int32_t input_rate, int32_t output_rate, int32_t channel_count, FilterDelay delay,
            const ResampleQuality* quality, const ResampleFilterSpec* filter_spec, const double* given,
            int32_t given_taps, std::unique_ptr<ResamplerState>* made) {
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
    internal::AlignedArray designed[resample_max_stages];
    const double* h[resample_max_stages] = {given, nullptr};
    int32_t taps[resample_max_stages] = {given_taps, 0};
    if (plan.stage_count == 1 && filter_spec != nullptr) {
        const Status designed_status = internal::design_resampling_lowpass(up, down, *filter_spec, &designed[0], &taps[0]);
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
                internal::design_lowpass_edges(stage.up, stage.passband_end, stage.stopband_edge,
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
                    internal::FftConvolution::suits(taps[i], stage_up, stage_down);
        if (by_fft[i]) wait[i] = internal::FftConvolution::frame_wait(taps[i], stage_up);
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

}  // namespace

Resampler::Resampler() noexcept = default;
Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&& other) noexcept = default;
Resampler& Resampler::operator=(Resampler&& other) noexcept = default;

Status Resampler::create(int32_t input_rate, int32_t output_rate, int32_t channel_count, ResampleQuality quality,
                         FilterDelay delay) {
    state_.reset();
    if (!valid_quality(quality)) return Status::invalid_quality;
    return make(input_rate, output_rate, channel_count, delay, &quality, nullptr, nullptr, 0, &state_);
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
    return make(input_rate, output_rate, channel_count, delay, nullptr, filter_spec, nullptr, 0, &state_);
}

Status Resampler::create(int32_t input_rate, int32_t output_rate, int32_t channel_count, const double* coefficients,
                         int32_t tap_count, FilterDelay delay) {
    state_.reset();
    if (coefficients == nullptr) return Status::missing_argument;
    return make(input_rate, output_rate, channel_count, delay, nullptr, nullptr, coefficients, tap_count, &state_);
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

    RoundToNearest rounding;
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

    RoundToNearest rounding;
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

namespace internal {

void resampler_use_path(Resampler& resampler, KernelPath path) {
    if (ResamplerState* r = ResamplerAccess::state(resampler)) r->path = path;
}

void resampler_rebase(Resampler& resampler) {
    if (ResamplerState* r = ResamplerAccess::state(resampler)) {
        for (int32_t i = 0; i < r->stage_count; ++i) r->stages[i].rebase();
    }
}

bool resampler_uses_groups(const Resampler& resampler) {
    const ResamplerState* r = ResamplerAccess::state(resampler);
    if (r == nullptr) return false;
    for (int32_t i = 0; i < r->stage_count; ++i) {
        if (!r->stages[i].filter.grouped()) return false;
    }
    return true;
}

bool resampler_uses_phase_runs(const Resampler& resampler) {
    const ResamplerState* r = ResamplerAccess::state(resampler);
    if (r == nullptr) return false;
    for (int32_t i = 0; i < r->stage_count; ++i) {
        if (r->stages[i].filter.phase_runs()) return true;
    }
    return false;
}

namespace {

// A whole signal of `frames` frames (zero outside them), of which frames
// [first, end) are at hand: frame `first` at data[0].
struct Window {
    const double* data;
    int64_t first, end, frames;
    int32_t channels;
};

// Outputs [k_begin, k_end) of `f` on the signal in `w`, which must hold
// every frame of the signal that they read. Those whose frames all lie in
// the window read it in place; the rest (at the signal's ends, where the
// filter reads the zeros around it, or at the window's) from a copy padded
// with zeros. `far`: written past the caches.
void filter_range(const StageFilter& f, const Window& w, int64_t k_begin, int64_t k_end, double* out,
                  KernelPath path, std::vector<double>* pad, bool far) {
    if (k_end <= k_begin) return;
    const int32_t channels = w.channels;
    const int64_t in_begin = std::clamp(f.first_output_reading(w.first + f.reach() + 8), k_begin, k_end);
    const int64_t in_end = std::clamp(f.first_output_reading(w.end), in_begin, k_end);
    auto padded = [&](int64_t a, int64_t b) {
        if (b <= a) return;
        const int64_t low = f.top(a) - f.reach() - 8, high = f.top(b - 1) + 1;
        pad->assign(static_cast<std::size_t>((high - low) * channels), 0.0);
        const int64_t from = std::max(low, w.first), to = std::min(high, w.end);
        if (to > from) {
            std::copy(w.data + (from - w.first) * channels, w.data + (to - w.first) * channels,
                      pad->data() + (from - low) * channels);
        }
        f.compute({pad->data(), low, channels}, a, b, out + (a - k_begin) * channels, path, nullptr, far);
    };
    padded(k_begin, in_begin);
    if (in_end > in_begin) {
        f.compute({w.data, w.first, channels}, in_begin, in_end, out + (in_begin - k_begin) * channels, path, nullptr,
                  far);
    }
    padded(in_end, k_end);
}

// Outputs [k_begin, k_end) of the whole conversion of `input` (`frames`
// frames), pieces of 32,768 outputs at a time: for two stages, the first
// stage's outputs that the piece reads, then the piece. `far`: the output
// is written past the caches.
void convert_range(const ResamplerState& r, const double* input, int64_t frames, int64_t k_begin, int64_t k_end,
                   double* out, bool far) {
    const int32_t channels = r.channels;
    const Window whole{input, 0, frames, frames, channels};
    const StageFilter& first = r.stages[0].filter;
    const StageFilter& last = r.stages[r.stage_count - 1].filter;
    // Pieces end on the last stage's FFT frames, so that none is computed
    // twice; the first stage's outputs for a piece are taken in whole
    // frames too.
    const int64_t period = last.by_fft() ? last.period_outputs() : 1;
    const int64_t piece = ceil_div(32768, period) * period;
    std::vector<double> pad, middle;
    for (int64_t a = k_begin; a < k_end;) {
        const int64_t b = std::min(k_end, (floor_div(a, piece) + 1) * piece);
        double* to = out + (a - k_begin) * channels;
        if (r.stage_count == 1) {
            filter_range(first, whole, a, b, to, r.path, &pad, far);
            a = b;
            continue;
        }
        const StageFilter& second = r.stages[1].filter;
        const int64_t middle_frames = r.stages[0].end_output(frames);
        const int64_t middle_period = first.by_fft() ? first.period_outputs() : 1;
        const int64_t j_begin = std::clamp<int64_t>(
            floor_div(second.top(a) - second.reach() - 8, middle_period) * middle_period, 0, middle_frames);
        const int64_t j_end = std::clamp<int64_t>(ceil_div(second.top(b - 1) + 1, middle_period) * middle_period,
                                                  j_begin, middle_frames);
        middle.resize(static_cast<std::size_t>((j_end - j_begin) * channels));
        filter_range(first, whole, j_begin, j_end, middle.data(), r.path, &pad, false);
        filter_range(second, {middle.data(), j_begin, j_end, middle_frames, channels}, a, b, to, r.path, &pad, far);
        a = b;
    }
}

}  // namespace

Status resample_in_threads(const Resampler& resampler, const double* input, int64_t frames, double* output,
                           int64_t output_frames, int32_t threads) {
    const ResamplerState* r = ResamplerAccess::state(resampler);
    if (r == nullptr) return Status::invalid_argument;
    // Pieces anchored at absolute output positions: each output is computed
    // by the same sums whichever thread takes it.
    const int64_t count =
        std::max<int64_t>(1, std::min<int64_t>(std::min(threads, resampler_max_threads), output_frames));
    std::array<char, resampler_max_threads> failed{};
    // Each thread's share ends on the last stage's FFT frames, so that none
    // is computed by two threads.
    const StageFilter& last = r->stages[r->stage_count - 1].filter;
    const int64_t period = last.by_fft() ? last.period_outputs() : 1;
    auto split = [&](int64_t i) {
        return i == count ? output_frames : std::min(output_frames, output_frames * i / count / period * period);
    };
    const bool far = far_output(output_frames, r->channels);
    auto work = [&](int64_t i) {
        RoundToNearest rounding;  // a thread's own floating-point environment
        try {
            const int64_t a = split(i), b = split(i + 1);
            convert_range(*r, input, frames, a, b, output + a * r->channels, far);
        } catch (const std::bad_alloc&) {
            failed[static_cast<std::size_t>(i)] = 1;
        }
    };
    run_in_threads(count, work);
    for (int64_t i = 0; i < count; ++i) {
        if (failed[static_cast<std::size_t>(i)]) return Status::out_of_memory;
    }
    return Status::ok;
}

void resample_staged_definition(const Resampler& resampler, const double* input, int64_t input_frames,
                                double* output) {
    const ResamplerState* r = ResamplerAccess::state(resampler);
    if (r == nullptr) return;
    std::vector<double> signal(input, input + input_frames);
    for (int32_t i = 0; i < r->stage_count; ++i) {
        const StageFilter& f = r->stages[i].filter;
        const int64_t frames = static_cast<int64_t>(signal.size());
        std::vector<double> next(static_cast<std::size_t>(ceil_div(frames * f.up(), f.down())));
        if (f.by_fft()) {
            // The FFT stage's frames, written plainly, over the signal with
            // the zeros around it that the first and last frames read.
            const int64_t pad = f.reach() + f.look_ahead() + 16;
            std::vector<double> padded(static_cast<std::size_t>(frames + 2 * pad), 0.0);
            std::copy(signal.begin(), signal.end(), padded.begin() + pad);
            f.compute({padded.data(), -pad, 1}, 0, static_cast<int64_t>(next.size()), next.data(),
                      KernelPath::reference);
        } else {
            resample_definition(signal.data(), frames, f.coefficients(), f.taps(), f.up(), f.down(), next.data());
        }
        signal.swap(next);
    }
    std::copy(signal.begin(), signal.end(), output);
}

}  // namespace internal

}  // namespace sigkit
