#include "programs/common/resampling.hpp"

#include <cstdint>
#include <cstdlib>

#include "sigkit/core/allocation.hpp"
#include "sigkit/fir/design.hpp"
#include "sigkit/fir/window.hpp"
#include "sigkit/resample/resampler.hpp"
#include "sigkit/resample/whole_signal.hpp"

namespace sweep {

ResamplingFilter design_resampling_filter(int32_t ratio) {
    ResamplingFilter filter{-1, nullptr, nullptr};
    if (ratio < 1) return filter;
    const double r = static_cast<double>(ratio);
    const double cutoff = 0.45 / r;
    const double width = 0.1 / r;
    const int32_t taps_estimate = static_cast<int32_t>(3.1 / width + 0.5);
    int32_t order = taps_estimate - 1;
    if (order % 2 == 1) order = order + 1;

    filter.order = order;
    filter.coefficients = sigkit::allocate_doubles(order + 1, sigkit::ArrayFill::zeroed);
    filter.window = sigkit::allocate_doubles(order + 1, sigkit::ArrayFill::zeroed);
    if (!filter.coefficients || !filter.window) {
        std::free(filter.coefficients);
        std::free(filter.window);
        filter.coefficients = nullptr;
        filter.window = nullptr;
        return filter;
    }
    sigkit::hann_window(order + 1, filter.window);
    sigkit::design_lowpass(cutoff, order, filter.coefficients, filter.window);
    return filter;
}

bool convert_rate(const sigkit::MonoSignal* input, sigkit::MonoSignal* output, const ResamplingFilter& filter) {
    const int64_t expected = sigkit::resampled_frame_count(input->sample_count, input->sample_rate, output->sample_rate);
    if (expected < 0 || expected != output->sample_count) return false;
    sigkit::Resampler resampler;
    if (resampler.create(input->sample_rate, output->sample_rate, 1, filter.coefficients, filter.order + 1,
                         sigkit::FilterDelay::compensated) != sigkit::Status::ok) {
        return false;
    }
    int64_t processed = 0, flushed = 0;
    const bool done =
        resampler.process(input->samples, input->sample_count, output->samples, expected, &processed) ==
            sigkit::Status::ok &&
        resampler.flush(output->samples + processed, expected - processed, &flushed) == sigkit::Status::ok;
    return done;
}

}  // namespace sweep
