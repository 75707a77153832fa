#pragma once
// What a Resampler holds: its one or two stages and, with two, the frames
// on their way from the first to the second; and how it is made. Not
// installed.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "sigkit/core/cpu.hpp"
#include "sigkit/core/delay.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/resample/internal/polyphase.hpp"
#include "sigkit/resample/internal/stage_stream.hpp"
#include "sigkit/resample/plan.hpp"
#include "sigkit/resample/quality.hpp"
#include "sigkit/resample/resampler.hpp"

namespace sigkit::internal {

// Frames the first of two stages gives per pass, at most: its outputs wait
// in `between` (this many frames of every channel) for the second. A first
// stage with runs of periods (polyphase.hpp) takes passes of about 64 Ki
// samples over the channels instead, so that most of its outputs go in
// whole runs: 10 % faster going down, measured, where longer passes going
// up (the first stage's outputs at the higher rate) measured slower.
constexpr int64_t between_pass_frames = 8192;
constexpr int64_t between_run_pass_samples = 65536;

struct ResamplerState {
    int32_t input_rate = 0, output_rate = 0, channels = 0;
    int64_t up = 1, down = 1;
    FilterDelay delay = FilterDelay::compensated;
    KernelPath path = default_kernel_path();
    int64_t latency = 0;

    // The stages, in the order the signal passes them. With two, the first
    // stage's outputs go through `between` (room for `between_frames`
    // frames) on their way to the second, `chunk` input frames at a time.
    StageStream stages[resample_max_stages];
    int32_t stage_count = 1;
    AlignedArray between;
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
        const StageFilter& first = stages[0].filter;
        const int64_t pass_frames = first.phase_runs()
                                        ? std::max(between_pass_frames, between_run_pass_samples / channels)
                                        : between_pass_frames;
        const int64_t new_chunk = std::max<int64_t>(1, passes * pass_frames * first.down() / first.up());
        const int64_t frames = (ceil_div(new_chunk, first.period_inputs()) + 2) * first.period_outputs() +
                               ceil_div(first.half(), first.down()) +
                               ceil_div(first.look_ahead() * first.up(), first.down()) + 8;
        AlignedArray room;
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

// Checks the arguments, designs or checks the filters, and makes the state:
// a preset (`quality`, `filter_spec` null) in the stages of its plan, an
// explicit design or the caller's coefficients in one stage.
Status make_resampler_state(int32_t input_rate, int32_t output_rate, int32_t channel_count, FilterDelay delay,
                            const ResampleQuality* quality, const ResampleFilterSpec* filter_spec,
                            const double* given, int32_t given_taps, std::unique_ptr<ResamplerState>* made);

}  // namespace sigkit::internal
