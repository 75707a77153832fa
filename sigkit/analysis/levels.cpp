#include "sigkit/analysis/levels.hpp"

#include <cmath>

namespace sigkit {

void levels_reset(ChannelLevels* levels, int32_t channel_count) {
    if (!levels) return;
    for (int32_t c = 0; c < channel_count; ++c) levels[c] = ChannelLevels{0.0, 0.0, 0, 0};
}

void levels_add(ChannelLevels* levels, int32_t channel_count, const double* frames, int64_t frame_count) {
    if (!levels || !frames || channel_count < 1 || frame_count < 1) return;
    for (int64_t f = 0; f < frame_count; ++f) {
        const double* frame = frames + f * channel_count;
        for (int32_t c = 0; c < channel_count; ++c) {
            ChannelLevels& level = levels[c];
            const double x = frame[c];
            ++level.sample_count;
            if (std::isnan(x)) {
                ++level.nan_count;
                continue;
            }
            const double magnitude = std::fabs(x);
            if (magnitude > level.peak) level.peak = magnitude;
            level.sum_of_squares = x * x + level.sum_of_squares;
        }
    }
}

double levels_rms(const ChannelLevels* channel) {
    if (!channel) return 0.0;
    const int64_t counted = channel->sample_count - channel->nan_count;
    if (counted <= 0) return 0.0;
    return std::sqrt(channel->sum_of_squares / static_cast<double>(counted));
}

}  // namespace sigkit
