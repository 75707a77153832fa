#include "sigkit/codec/dither_clamp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sigkit/codec/linear_pcm.hpp"
#include "sigkit/core/dither.hpp"

namespace {

using sigkit::ClampRule;
using sigkit::dither_and_count_clamps;

// A sample is counted exactly when the 8-bit codec clamps it: when its code,
// decoded, lies further than half a step from it, or half a step below it
// (a half that rounds up past the top code). Every multiple of 2^-12 from
// -1.25 to 1.25, a NaN and the infinities.
TEST(DitherClamp, CountsWhatTheCodecClamps) {
    std::vector<double> x;
    for (int k = -5120; k <= 5120; ++k) x.push_back(std::ldexp(static_cast<double>(k), -12));
    x.push_back(std::numeric_limits<double>::quiet_NaN());
    x.push_back(std::numeric_limits<double>::infinity());
    x.push_back(-std::numeric_limits<double>::infinity());
    std::vector<unsigned char> codes(x.size());
    std::vector<double> decoded(x.size());
    sigkit::encode_pcm_u8(x.data(), x.size(), codes.data());
    sigkit::decode_pcm_u8(codes.data(), x.size(), decoded.data());
    const double half_step = 1.0 / 256.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        int64_t clipped = 0;
        double peak = 0.0;
        dither_and_count_clamps({256.0, false, 0}, &x[i], 1, 1, 0, nullptr, &clipped, &peak);
        const bool clamped = !std::isnan(x[i]) && (std::fabs(decoded[i] - x[i]) > half_step ||
                                                   x[i] - decoded[i] == half_step);
        EXPECT_EQ(clipped, clamped ? 1 : 0) << x[i];
        EXPECT_EQ(peak, std::isnan(x[i]) ? 0.0 : std::fabs(x[i])) << x[i];
    }
}

// Dither, counts and peak depend only on where a sample is: runs cut
// anywhere, inside frames too, give what one run gives, and the dither is
// tpdf_dither's at each sample's channel and frame, one 16-bit step wide.
TEST(DitherClamp, AnyCutGivesTheSameResult) {
    const int32_t channels = 3;
    const int64_t count = 3 * 5000;
    const int64_t start = 3 * 77 + 1;  // the stream's sample 232: channel 1 of frame 77
    std::mt19937 random(5);
    std::normal_distribution<double> loud(0.0, 0.6);
    std::vector<double> x(static_cast<std::size_t>(count));
    for (double& v : x) v = loud(random);
    const ClampRule rule{65536.0, true, 1234};
    std::vector<double> whole(x.size());
    int64_t whole_clipped[channels] = {};
    double whole_peak = 0.0;
    dither_and_count_clamps(rule, x.data(), count, channels, start, whole.data(), whole_clipped, &whole_peak);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = start + i;
        const double d = sigkit::tpdf_dither(1234, static_cast<int32_t>(at % channels), at / channels);
        ASSERT_EQ(whole[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)] + d * (2.0 / 65536.0)) << i;
    }
    EXPECT_GT(whole_clipped[0] + whole_clipped[1] + whole_clipped[2], 0);

    std::uniform_int_distribution<int64_t> size(0, 700);
    std::vector<double> parts(x.size());
    int64_t parts_clipped[channels] = {};
    double parts_peak = 0.0;
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(size(random), count - done);
        dither_and_count_clamps(rule, x.data() + done, n, channels, start + done, parts.data() + done, parts_clipped,
                                &parts_peak);
        done += n;
    }
    EXPECT_EQ(std::memcmp(parts.data(), whole.data(), whole.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(parts_clipped, whole_clipped, sizeof whole_clipped), 0);
    EXPECT_EQ(parts_peak, whole_peak);

    // In place, as the writers may call it.
    std::vector<double> in_place = x;
    int64_t clipped[channels] = {};
    double peak = 0.0;
    dither_and_count_clamps(rule, in_place.data(), count, channels, start, in_place.data(), clipped, &peak);
    EXPECT_EQ(std::memcmp(in_place.data(), whole.data(), whole.size() * sizeof(double)), 0);
}

}  // namespace
