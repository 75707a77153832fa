#include "tests/support/signals.hpp"

#include <cmath>
#include <limits>

namespace test_support {

std::vector<double> ramp(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = -1.1 + 2.2 * static_cast<double>(i) / static_cast<double>(n - 1);
    return x;
}

std::vector<double> full_range_signal() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> x = {0.0, -0.0, 1.0, -1.0, 1.0 + 1e-9, -1.0 - 1e-9, 1.5, -1.5, 1e300, -1e300, inf, -inf,
                             nan, -nan, nan, 127.0 / 128, 32767.0 / 32768, 1.0 / 65536, -1.0 / 65536, 0.5, -0.5,
                             1.0 / 256, -1.0 / 256};
    for (int i = 0; i < 4000; ++i) x.push_back(std::sin(0.000196 * i * i));  // up to about 0.5 cycles per sample
    for (int i = 0; i < 2000; ++i) x.push_back(-1.25 + 2.5 * i / 1999);
    return x;
}

std::vector<double> interleaved_test_signal(std::size_t frames, int channels) {
    const std::vector<double> base = full_range_signal();
    std::vector<double> x;
    x.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // Channel c starts c * 997 values into the base signal and is
            // scaled a little differently, so no two channels agree.
            const double v = base[(f + static_cast<std::size_t>(c) * 997) % base.size()];
            x.push_back(c % 2 == 0 ? v : -v * (1.0 - 0.01 * c));
        }
    }
    return x;
}

}  // namespace test_support
