// The resampler's seam for the tests and the benchmarks (seam.hpp).

#include "sigkit/resample/internal/seam.hpp"

#include <algorithm>
#include <vector>

#include "sigkit/resample/internal/resampler_state.hpp"

namespace sigkit::internal {

// The state hands its path to the stages on every process and flush call, so a change takes effect
// from the next call and leaves the histories as they are.
void resampler_use_path(Resampler& resampler, KernelPath path) {
    if (ResamplerState* r = ResamplerAccess::state(resampler)) r->path = path;
}

void resampler_rebase(Resampler& resampler) {
    if (ResamplerState* r = ResamplerAccess::state(resampler)) {
        // Each stage moves by its own period: with 160 input frames a period and 500 received,
        // floor(500 / 160) - 1 = 2 periods go and 180 frames remain. Below two whole periods
        // nothing moves.
        for (int32_t i = 0; i < r->stage_count; ++i) r->stages[i].rebase();
    }
}

bool resampler_uses_groups(const Resampler& resampler) {
    const ResamplerState* r = ResamplerAccess::state(resampler);
    if (r == nullptr) return false;
    for (int32_t i = 0; i < r->stage_count; ++i) {
        // One stage in the one-at-a-time loop is enough for false; an FFT stage counts as grouped.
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

void resample_staged_definition(const Resampler& resampler, const double* input, int64_t input_frames,
                                double* output) {
    const ResamplerState* r = ResamplerAccess::state(resampler);
    if (r == nullptr) return;
    std::vector<double> signal(input, input + input_frames);
    for (int32_t i = 0; i < r->stage_count; ++i) {
        const StageFilter& f = r->stages[i].filter;
        const int64_t frames = static_cast<int64_t>(signal.size());
        // Rounded up: 5 frames at 3 / 2 give ceil(15 / 2) = 8 outputs.
        std::vector<double> next(static_cast<std::size_t>(ceil_div(frames * f.up(), f.down())));
        if (f.by_fft()) {
            // The FFT stage's frames, written plainly, over the signal with
            // the zeros around it that the first and last frames read.
            const int64_t pad = f.reach() + f.look_ahead() + 16;
            std::vector<double> padded(static_cast<std::size_t>(frames + 2 * pad), 0.0);
            std::copy(signal.begin(), signal.end(), padded.begin() + pad);
            // The origin -pad makes padded[pad] frame 0, so reads before and after the signal land
            // in zeros rather than outside the array.
            f.compute({padded.data(), -pad, 1}, 0, static_cast<int64_t>(next.size()), next.data(),
                      KernelPath::reference);
        } else {
            resample_definition(signal.data(), frames, f.coefficients(), f.taps(), f.up(), f.down(), next.data());
        }
        // This stage's outputs are the next one's input; after the last stage they are the result.
        signal.swap(next);
    }
    std::copy(signal.begin(), signal.end(), output);
}

}  // namespace sigkit::internal
