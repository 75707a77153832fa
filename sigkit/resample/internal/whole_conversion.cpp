// The whole-signal conversion in threads: each thread's share of the
// outputs straight from the caller's input, the same sums the stream
// computes.

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "sigkit/resample/internal/output_stores.hpp"
#include "sigkit/resample/internal/resampler_state.hpp"
#include "sigkit/resample/internal/round_to_nearest.hpp"
#include "sigkit/resample/internal/threads.hpp"

namespace sigkit::internal {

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

}  // namespace sigkit::internal
