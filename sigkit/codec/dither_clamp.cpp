#include "sigkit/codec/dither_clamp.hpp"

#include <cmath>

#include "sigkit/core/dither.hpp"

namespace sigkit {

void dither_and_count_clamps(const ClampRule& rule, const double* samples, int64_t count, int32_t channel_count,
                             int64_t first_sample, double* dithered, int64_t* clipped, double* peak) {
    const double levels = rule.levels;
    const bool dither = rule.dither && levels > 0.0;
    const double lsb = dither ? 2.0 / levels : 0.0;
    double largest = *peak;
    int32_t channel = static_cast<int32_t>(first_sample % channel_count);
    int64_t frame = first_sample / channel_count;
    for (int64_t i = 0; i < count; ++i) {
        double x = samples[i];
        const double magnitude = std::fabs(x);
        if (magnitude > largest) largest = magnitude;
        if (dither) {
            x = x + tpdf_dither(rule.dither_seed, channel, frame) * lsb;
            dithered[i] = x;
        }
        if (levels > 0.0) {
            const double v = (x + 1.0) * 0.5 * levels;
            if (v >= levels - 0.5 || v < -0.5) ++clipped[channel];
        }
        if (++channel == channel_count) {
            channel = 0;
            ++frame;
        }
    }
    *peak = largest;
}

}  // namespace sigkit
