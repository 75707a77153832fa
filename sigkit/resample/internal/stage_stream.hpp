#pragma once
// One stage of a streaming resampler: its filter and the history of input
// frames around it, taking blocks straight from the caller's array. Not
// installed.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sigkit/core/cpu.hpp"
#include "sigkit/resample/internal/polyphase.hpp"
#include "sigkit/resample/internal/stage_filter.hpp"

namespace sigkit::internal {

// Outputs [k_begin, k_end) of one stage from `x`, cut into up to `threads`
// ranges at fixed multiples (an FFT stage's frames, else 64 outputs), each
// computed in its own thread, the caller's among them, range i with the
// scratch at scratch + i * scratch_stride (null: none); `far`: written past
// the caches. Every output is the same sum, hence the same double,
// whichever range takes it.
void compute_in_threads(const StageFilter& filter, const PolyphaseFilter::Frames& x, int64_t k_begin, int64_t k_end,
                        double* out, KernelPath path, int32_t threads, double* scratch, int64_t scratch_stride,
                        bool far);

// One stage of a resampler: its filter (direct sums or FFT convolution) and
// the stream around it.
struct StageStream {
    StageFilter filter;
    int32_t channels = 0;
    int64_t first_output = 0;  // 0, or minus the latency without compensation (last stage only)

    // The history: input frames [origin, origin + capacity), of which those
    // from `received` on are zero (the look-ahead of the flush reads them).
    // A block is read straight from the caller's array; only its first
    // `bridge` frames pass through here, for the outputs whose filter span
    // reaches back into earlier blocks, and its last frames stay here for
    // the next block.
    AlignedArray buffer;
    int64_t capacity = 0;    // frames
    int64_t bridge = 0;      // frames
    int64_t look_ahead = 0;  // frames past the last one that the flush reads
    int64_t origin = 0;

    int64_t received = 0;     // input frames taken
    int64_t next_output = 0;  // the next output to return
    AlignedArray scratch;  // the phase runs' block buffers, one share a thread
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
        const int64_t stride = ceil_div(filter.scratch_doubles(channels), 8) * 8;
        AlignedArray room;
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

    PolyphaseFilter::Frames history() const { return {buffer.data(), origin, channels}; }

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
    void compute(const PolyphaseFilter::Frames& x, int64_t k_end, double* out, KernelPath path) {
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
            const PolyphaseFilter::Frames block{input, block_start, channels};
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

}  // namespace sigkit::internal
