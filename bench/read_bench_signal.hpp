#pragma once
// The signal the read benchmarks store in each format: a stereo sweep at
// 0.8 of full scale, so that every code width is used.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

/// `frames` interleaved stereo frames at `rate`.
inline std::vector<double> stereo_sweep(int64_t frames, int32_t rate) {
    std::vector<double> x(static_cast<std::size_t>(frames * 2));
    for (int64_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        x[static_cast<std::size_t>(2 * f)] = 0.8 * std::sin(2 * M_PI * (100 + 50 * t) * t);
        x[static_cast<std::size_t>(2 * f + 1)] = 0.8 * std::cos(2 * M_PI * (300 + 20 * t) * t);
    }
    return x;
}

}  // namespace bench
