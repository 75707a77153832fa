/*
 * Checks per-channel peak, sum of squares, sample count and NaN count gathered from interleaved
 * frames, and the RMS derived from them. Records are reset first, then fed by one or more add
 * calls that accumulate into them. The tests cover exact small cases, input without usable
 * samples, independence from block sizes, and calls that must leave a record untouched.
 */
#include "sigkit/analysis/levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/signals.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::ChannelLevels;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Resets, then adds everything in a single call, which makes it the reference for the block-wise
// test. The division drops a trailing partial frame, and channels must not be zero.
std::vector<ChannelLevels> levels_of(const std::vector<double>& frames, int32_t channels) {
    std::vector<ChannelLevels> levels(static_cast<std::size_t>(channels));
    sigkit::levels_reset(levels.data(), channels);
    sigkit::levels_add(levels.data(), channels, frames.data(),
                       static_cast<int64_t>(frames.size()) / channels);
    return levels;
}

TEST(Levels, ExactValuesPerChannelWithNaNsAndInfinities) {
    // Three channels, four frames: a plain channel with a negative peak, one
    // with NaNs and -0, one that meets an infinity.
    const std::vector<double> frames = {
        0.5,   nan,  0.25,  //
        -0.75, -0.0, -inf,  //
        0.25,  0.5,  0.5,   //
        0.0,   nan,  0.125,
    };
    const std::vector<ChannelLevels> levels = levels_of(frames, 3);

    EXPECT_EQ(levels[0].peak, 0.75);
    // These squares and their sum, 0.875, are exact in binary, so strict equality holds.
    EXPECT_EQ(levels[0].sum_of_squares, 0.25 + 0.5625 + 0.0625);
    EXPECT_EQ(levels[0].sample_count, 4);
    EXPECT_EQ(levels[0].nan_count, 0);
    EXPECT_EQ(sigkit::levels_rms(&levels[0]), std::sqrt(0.875 / 4));

    EXPECT_EQ(levels[1].peak, 0.5);
    EXPECT_EQ(levels[1].sum_of_squares, 0.25);
    EXPECT_EQ(levels[1].sample_count, 4);
    EXPECT_EQ(levels[1].nan_count, 2);
    // NaNs stay in sample_count but not in the RMS divisor: 4 - 2 leaves 2, with -0.0 counted as
    // an ordinary sample.
    EXPECT_EQ(sigkit::levels_rms(&levels[1]), std::sqrt(0.25 / 2));

    EXPECT_EQ(levels[2].peak, inf);
    EXPECT_EQ(levels[2].sum_of_squares, inf);
    EXPECT_EQ(sigkit::levels_rms(&levels[2]), inf);
}

TEST(Levels, NoSamplesAndOnlyNaNsGiveZero) {
    ChannelLevels level;
    sigkit::levels_reset(&level, 1);
    EXPECT_EQ(sigkit::levels_rms(&level), 0.0);
    EXPECT_EQ(level.peak, 0.0);
    const double only_nan[2] = {nan, -nan};
    sigkit::levels_add(&level, 1, only_nan, 2);
    EXPECT_EQ(level.sample_count, 2);
    EXPECT_EQ(level.nan_count, 2);
    // Here the divisor is 2 - 2 = 0, and the result must be 0 instead of 0/0.
    EXPECT_EQ(sigkit::levels_rms(&level), 0.0);
    EXPECT_EQ(sigkit::levels_rms(nullptr), 0.0);
}

TEST(Levels, EveryPartitionGivesTheRecordsOfOneCall) {
    const int32_t channels = 3;
    const std::vector<double> signal = test_support::interleaved_test_signal(5000, channels);
    const std::vector<ChannelLevels> whole = levels_of(signal, channels);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::vector<ChannelLevels> levels(channels);
        sigkit::levels_reset(levels.data(), channels);
        int64_t at = 0;
        // Blocks are counted in frames, so the pointer advances by at * channels doubles.
        for (int64_t block : test_support::random_partition(5000, 700, seed)) {
            sigkit::levels_add(levels.data(), channels, signal.data() + at * channels, block);
            at += block;
        }
        // Comparing bytes demands the same rounding in the sums wherever the signal is cut.
        EXPECT_EQ(std::memcmp(levels.data(), whole.data(), sizeof(ChannelLevels) * channels), 0);
    }
}

TEST(Levels, InvalidArgumentsChangeNothing) {
    // Nonzero start values expose an unwanted reset, and 0.9 would raise the 0.5 peak if any call
    // accepted it.
    ChannelLevels level{0.5, 2.0, 8, 1};
    const double x = 0.9;
    sigkit::levels_add(&level, 0, &x, 1);
    sigkit::levels_add(&level, 1, &x, 0);
    sigkit::levels_add(&level, 1, &x, -3);
    sigkit::levels_add(&level, 1, nullptr, 1);
    sigkit::levels_add(nullptr, 1, &x, 1);
    sigkit::levels_reset(&level, 0);
    sigkit::levels_reset(nullptr, 1);
    EXPECT_EQ(level.peak, 0.5);
    EXPECT_EQ(level.sum_of_squares, 2.0);
    EXPECT_EQ(level.sample_count, 8);
    EXPECT_EQ(level.nan_count, 1);
}

}  // namespace
