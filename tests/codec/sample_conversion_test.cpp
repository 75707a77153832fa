/*
 * Checks the conversions between samples in [-1, 1] and 8- and 16-bit codes against exact expected
 * values. A table fixes what the unsigned quantiser gives, out-of-range input and NaN included;
 * the signed 16-bit form is tied to the same codes, every code is taken to a sample and back, and
 * values close to a half step pin down the rounding.
 */
#include "sigkit/codec/sample_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using sigkit::pcm16_to_sample;
using sigkit::pcm8_to_sample;
using sigkit::quantize_unsigned;
using sigkit::sample_to_pcm16;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(QuantizeUnsigned, LimitsAndRoundingTable) {
    struct Case {
        double x;
        int32_t code8;
        int32_t code16;
    };
    // Each code is x + 1 times half the levels, rounded with halves up and held to 0 .. levels -
    // 1: 0.5 gives 1.5 * 128 = 192 and 1.5 * 32768 = 49152. NaN gets code 0, like the lowest
    // sample.
    const Case cases[] = {
        {-1.0, 0, 0},
        {0.0, 128, 32768},
        {-0.0, 128, 32768},
        {1.0, 255, 65535},            // v = levels, clamped to the top code
        {127.0 / 128.0, 255, 65280},  // exactly the top 8-bit code
        {2.0, 255, 65535},
        {inf, 255, 65535},
        {1e300, 255, 65535},
        {-2.0, 0, 0},
        {-inf, 0, 0},
        {-1e300, 0, 0},
        {nan, 0, 0},
        {-1.0 + 1.0 / 256.0, 1, 128},  // v = 0.5 on the 8-bit scale: halves go up
        {std::ldexp(1.0, -16), 128, 32769},
        {-std::ldexp(1.0, -16), 128, 32768},  // v = 32767.5 goes up to 32768
        {0.5, 192, 49152},
        {-0.5, 64, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(quantize_unsigned(c.x, 256), c.code8);
        EXPECT_EQ(quantize_unsigned(c.x, 65536), c.code16);
    }
}

// Inverting the top bit subtracts 32768 from the unsigned code: 2^-16 has code 32769 and becomes
// 1. NaN has code 0, so it comes out as -32768, not as silence.
TEST(SampleToPcm16, IsTheCodeWithItsTopBitInverted) {
    EXPECT_EQ(sample_to_pcm16(-1.0), -32768);
    EXPECT_EQ(sample_to_pcm16(0.0), 0);
    EXPECT_EQ(sample_to_pcm16(1.0), 32767);
    EXPECT_EQ(sample_to_pcm16(nan), -32768);
    EXPECT_EQ(sample_to_pcm16(std::ldexp(1.0, -16)), 1);
    EXPECT_EQ(sample_to_pcm16(-std::ldexp(1.0, -16)), 0);
}

TEST(Pcm16ToSample, EveryValueRoundTripsExactly) {
    // The counter is wider than int16_t, which could not go past 32767 to end the loop.
    for (int32_t s = -32768; s <= 32767; ++s) {
        const double x = pcm16_to_sample(static_cast<int16_t>(s));
        ASSERT_EQ(x, static_cast<double>(s) / 32768.0) << s;
        ASSERT_EQ(sample_to_pcm16(x), s) << s;
    }
}

TEST(Pcm8ToSample, EveryByteRoundTripsExactly) {
    for (int32_t u = 0; u <= 255; ++u) {
        const double x = pcm8_to_sample(static_cast<uint8_t>(u));
        ASSERT_EQ(x, (u - 128) / 128.0) << u;
        ASSERT_EQ(quantize_unsigned(x, 256), u) << u;
    }
}

TEST(Quantize, ValuesBetweenStepsGoToTheNearestWithHalvesUp) {
    // Just below and just above a half step on the 16-bit scale.
    const double step = std::ldexp(1.0, -15);
    const double half_above_zero = step / 2;
    EXPECT_EQ(sample_to_pcm16(half_above_zero - std::ldexp(1.0, -40)), 0);
    EXPECT_EQ(sample_to_pcm16(half_above_zero), 1);
    // 0.25 is exactly 8192 steps, so these are 8192.4 and 8192.6.
    EXPECT_EQ(sample_to_pcm16(0.25 + step * 0.4), 8192);
    EXPECT_EQ(sample_to_pcm16(0.25 + step * 0.6), 8193);
}

}  // namespace
