#include "programs/common/sweep.hpp"

#include <cstdint>

namespace sweep {

namespace {

// Period in whole samples for a frequency, truncated toward zero.
int32_t period_of(double sample_rate, double frequency) {
    return static_cast<int32_t>(sample_rate / frequency);
}

bool valid_frequency(double sample_rate, double frequency) {
    return frequency > 0.0 && frequency <= sample_rate;
}

}  // namespace

void generate_sweep(sigkit::MonoSignal* signal, double* frequencies, double start_hz, double end_hz) {
    const int32_t count = signal->sample_count;
    const double rate = static_cast<double>(signal->sample_rate);
    // The table rises linearly, so its ends bound every element.
    if (count < 2 || !valid_frequency(rate, start_hz) || !valid_frequency(rate, end_hz)) return;

    frequencies[0] = start_hz;
    frequencies[count - 1] = end_hz;
    const double first = frequencies[0];
    const double last = frequencies[count - 1];
    const double span = static_cast<double>(count - 1);
    for (int32_t i = 0; i < count; ++i) {
        frequencies[i] = ((last - first) * static_cast<double>(i)) / span + first;
    }

    int32_t period = period_of(rate, frequencies[0]);
    int32_t t = 0;
    for (int32_t j = 0; j < count; ++j) {
        signal->samples[j] = 1.0 - (static_cast<double>(t) * 2.0) / static_cast<double>(period);
        ++t;
        if (t >= period) {
            period = period_of(rate, frequencies[j]);
            t = 0;
        }
    }
}

}  // namespace sweep
