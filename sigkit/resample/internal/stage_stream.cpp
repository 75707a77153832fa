#include "sigkit/resample/internal/stage_stream.hpp"

#include <algorithm>

#include "sigkit/resample/internal/round_to_nearest.hpp"
#include "sigkit/resample/internal/threads.hpp"

namespace sigkit::internal {

namespace {

// Outputs a thread takes at the least when process runs in threads: below
// this the start of a thread costs more than it saves.
constexpr int64_t outputs_per_thread = 8192;

}  // namespace

void compute_in_threads(const StageFilter& filter, const PolyphaseFilter::Frames& x, int64_t k_begin, int64_t k_end,
                        double* out, KernelPath path, int32_t threads, double* scratch, int64_t scratch_stride,
                        bool far) {
    const int64_t count = std::min<int64_t>(threads, (k_end - k_begin) / outputs_per_thread);
    if (count <= 1) {
        filter.compute(x, k_begin, k_end, out, path, scratch, far);
        return;
    }
    const int64_t align = filter.by_fft() ? filter.period_outputs() : 64;
    auto split = [&](int64_t i) {
        if (i == count) return k_end;
        const int64_t at = floor_div(k_begin + (k_end - k_begin) * i / count, align) * align;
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
    run_in_threads(count, work);
}

}  // namespace sigkit::internal
