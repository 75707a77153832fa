#pragma once
// Work split among threads: the parts a call starts, and the whole-signal
// conversion in several threads. Not installed.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "sigkit/core/status.hpp"
#include "sigkit/resample/resampler.hpp"

namespace sigkit::internal {

/// Runs part(0) .. part(count - 1), each once: parts 1 .. count - 1 each in
/// a thread started here, part 0 in the calling thread, and returns when
/// all have ended. Where a thread cannot be started (the system refuses
/// one, or there is no memory for it), its part and those after it run
/// here, one after another, before part 0: the work is done all the same,
/// in fewer threads. `part` takes the part's index (int64_t) and must not
/// throw.
template <class Part>
void run_in_threads(int64_t count, const Part& part) {
    std::vector<std::thread> workers;
    try {
        if (count > 1) workers.reserve(static_cast<std::size_t>(count - 1));
        for (int64_t i = 1; i < count; ++i) workers.emplace_back([&part, i] { part(i); });
    } catch (const std::exception&) {
        for (int64_t i = static_cast<int64_t>(workers.size()) + 1; i < count; ++i) part(i);
    }
    part(0);
    for (std::thread& t : workers) t.join();
}

/// Writes all `output_frames` outputs (ceil(N L / M)) of the compensated
/// conversion that `resampler` (freshly made) defines, of the whole signal
/// `input` (`frames` interleaved frames), into `output`: the outputs cut
/// into `threads` ranges at fixed positions, each range computed in its own
/// thread (the caller's among them) straight from the input, so every
/// output is the same sum, hence the same double, as the stream gives.
/// out_of_memory when a thread cannot get its working memory.
Status resample_in_threads(const Resampler& resampler, const double* input, int64_t frames, double* output,
                           int64_t output_frames, int32_t threads);

}  // namespace sigkit::internal
