#include "programs/common/downconversion.hpp"

#include <cstdlib>

#include "sigkit/core/allocation.hpp"
#include "programs/common/sweep.hpp"

namespace sweep {

bool downconvert_test_signal(Downconversion* run) {
    *run = Downconversion{{192000, 16, 0, nullptr}, nullptr, {8000, 16, 0, nullptr}, 0, {-1, nullptr, nullptr}};

    sigkit::MonoSignal& test = run->test_signal;
    test.sample_count = test.sample_rate + test.sample_rate;
    test.samples = sigkit::allocate_doubles(test.sample_count, sigkit::ArrayFill::zeroed);
    run->frequencies = sigkit::allocate_doubles(test.sample_count, sigkit::ArrayFill::zeroed);
    if (!test.samples || !run->frequencies) return false;
    generate_sweep(&test, run->frequencies, 500.0, 3500.0);

    sigkit::MonoSignal& low = run->low_rate;
    low.sample_count = low.sample_rate + low.sample_rate;
    low.samples = sigkit::allocate_doubles(low.sample_count, sigkit::ArrayFill::zeroed);
    if (!low.samples) return false;

    run->ratio = test.sample_rate / low.sample_rate;
    run->filter = design_resampling_filter(run->ratio);
    if (!run->filter.coefficients) return false;

    return convert_rate(&test, &low, run->filter);
}

void release(Downconversion* run) {
    std::free(run->test_signal.samples);
    std::free(run->low_rate.samples);
    std::free(run->frequencies);
    std::free(run->filter.coefficients);
    std::free(run->filter.window);
}

}  // namespace sweep
