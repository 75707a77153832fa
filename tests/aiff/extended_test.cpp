// The 80-bit extended rate: every rate a record holds is stored exactly and
// read back, and stored values are read as x86's own 80-bit long double
// (the same format) says, rounded to the nearest whole rate.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "sigkit/aiff/internal/seam.hpp"

namespace {

namespace aiff = sigkit::internal::aiff;
using sigkit::Status;
using Extended = unsigned char[aiff::extended_size];

void make(Extended out, int exponent_and_sign, uint64_t significand) {
    out[0] = static_cast<unsigned char>(exponent_and_sign >> 8);
    out[1] = static_cast<unsigned char>(exponent_and_sign);
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<unsigned char>(significand >> (56 - 8 * i));
}

#if defined(__x86_64__) || defined(__i386__)
constexpr bool long_double_is_extended = sizeof(long double) >= 10 && LDBL_MANT_DIG == 64;

/// The stored bytes as x86's long double (the same 80-bit layout,
/// little-endian in memory).
long double as_long_double(const Extended in) {
    unsigned char bytes[sizeof(long double)] = {};
    for (int i = 0; i < 10; ++i) bytes[i] = in[9 - i];
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
#else
constexpr bool long_double_is_extended = false;
long double as_long_double(const Extended) { return 0; }
#endif

TEST(ExtendedRate, EveryRateUpTo2To20AndAroundEveryPowerOfTwoIsExactBothWays) {
    auto check = [](int32_t rate) {
        Extended bytes;
        aiff::extended_from_rate(rate, bytes);
        int32_t back = 0;
        ASSERT_EQ(aiff::rate_from_extended(bytes, &back), Status::ok) << rate;
        ASSERT_EQ(back, rate);
        ASSERT_NE(bytes[2] & 0x80, 0) << "normalised: integer bit set";
        if (long_double_is_extended) {
            ASSERT_EQ(as_long_double(bytes), static_cast<long double>(rate));
        }
    };
    for (int32_t rate = 1; rate <= (1 << 20); ++rate) check(rate);
    for (int p = 20; p <= 31; ++p) {
        const int64_t power = int64_t{1} << p;
        for (int64_t d = -3; d <= 3; ++d) {
            const int64_t rate = power + d;
            if (rate <= INT32_MAX) check(static_cast<int32_t>(rate));
        }
    }
    for (int32_t rate : {11025, 22050, 32000, 44056, 44100, 47952, 48000, 88200, 96000, 176400, 192000, 352800,
                         384000, 705600, 768000, 2822400, 5644800}) {
        check(rate);
    }
}

TEST(ExtendedRate, KnownBytes) {
    // 44100 = 0xAC44 * 2^0: exponent 16383 + 15, significand 0xAC44 << 48.
    const unsigned char rate_44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    const unsigned char rate_8000[10] = {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0};  // as sox and ffmpeg write it
    Extended bytes;
    aiff::extended_from_rate(44100, bytes);
    EXPECT_EQ(std::memcmp(bytes, rate_44100, 10), 0);
    aiff::extended_from_rate(8000, bytes);
    EXPECT_EQ(std::memcmp(bytes, rate_8000, 10), 0);
}

TEST(ExtendedRate, EdgeValues) {
    const uint64_t top = uint64_t{1} << 63;
    const struct {
        const char* what;
        int exponent_and_sign;
        uint64_t significand;
        Status status;
        int32_t rate;
    } cases[] = {
        {"zero", 0, 0, Status::invalid_header, 0},
        {"negative zero", 0x8000, 0, Status::invalid_header, 0},
        {"-44100", 0x8000 | 0x400E, 0xAC44ull << 48, Status::invalid_header, 0},
        {"infinity", 0x7FFF, top, Status::invalid_header, 0},
        {"NaN", 0x7FFF, top | 1, Status::invalid_header, 0},
        {"denormal", 0, 1, Status::invalid_header, 0},
        {"unnormal 44100 (integer bit clear)", 0x400E, (0xAC44ull << 48) & ~top, Status::invalid_header, 0},
        {"0.5", 0x3FFE, top, Status::invalid_header, 0},
        {"0.999...", 0x3FFE, ~uint64_t{0}, Status::invalid_header, 0},
        {"1", 0x3FFF, top, Status::ok, 1},
        {"1.5 rounds up", 0x3FFF, top | (top >> 1), Status::ok, 2},
        {"2^31 - 1", 0x3FFF + 30, 0xFFFFFFFEull << 32, Status::ok, INT32_MAX},
        {"2^31 - 1 + 0.25 rounds down", 0x3FFF + 30, (0xFFFFFFFEull << 32) | (1ull << 30), Status::ok, INT32_MAX},
        {"2^31 - 0.5 rounds to 2^31", 0x3FFF + 30, 0xFFFFFFFFull << 32, Status::invalid_header, 0},
        {"2^31", 0x3FFF + 31, top, Status::invalid_header, 0},
        {"2^100", 0x3FFF + 100, top, Status::invalid_header, 0},
        {"22254.5454...", 0x400D, 0xADDD1745D1745D17ull, Status::ok, 22255},
        {"44100.49999", 0x400E, (0xAC44ull << 48) | 0x7FFFFFFFFFFFull, Status::ok, 44100},
    };
    for (const auto& c : cases) {
        Extended bytes;
        make(bytes, c.exponent_and_sign, c.significand);
        int32_t rate = -7;
        EXPECT_EQ(aiff::rate_from_extended(bytes, &rate), c.status) << c.what;
        EXPECT_EQ(rate, c.status == Status::ok ? c.rate : -7) << c.what;
    }
}

TEST(ExtendedRate, RandomStoredValuesReadAsLongDoubleRounded) {
    if (!long_double_is_extended) GTEST_SKIP() << "no 80-bit long double on this machine to compare with";
    std::mt19937_64 random(17);
    for (int i = 0; i < 2000000; ++i) {
        Extended bytes;
        // Exponents around the rates that matter, and anywhere.
        const int exponent = i % 4 == 0 ? static_cast<int>(random() & 0xFFFF)
                                        : 0x3FFE + static_cast<int>(random() % 34);
        uint64_t significand = random();
        if (i % 3 != 0) significand |= uint64_t{1} << 63;
        make(bytes, exponent, significand);
        int32_t rate = 0;
        const Status status = aiff::rate_from_extended(bytes, &rate);
        const long double value = as_long_double(bytes);
        const bool normal = (exponent & 0x7FFF) != 0 && (exponent & 0x7FFF) != 0x7FFF && (significand >> 63) != 0;
        const long double rounded = std::floor(value + 0.5L);
        const bool fits = normal && (exponent & 0x8000) == 0 && value >= 1.0L && rounded <= INT32_MAX;
        ASSERT_EQ(status, fits ? Status::ok : Status::invalid_header) << std::hex << exponent << " " << significand;
        if (fits) {
            ASSERT_EQ(static_cast<long double>(rate), rounded);
        }
    }
}

}  // namespace
