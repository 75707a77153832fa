// The header field helpers against byte arithmetic: every 16-bit value,
// and 32- and 64-bit values whose bytes all differ, in both orders.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "sigkit/core/internal/fields.hpp"

namespace {

using namespace sigkit::internal;

/// Byte i of `v`, counting from the least significant.
unsigned char byte_of(uint64_t v, int i) { return static_cast<unsigned char>((v >> (8 * i)) & 0xFF); }

TEST(Fields, EverySixteenBitValueStoresLoadsAndReadsAsTwosComplement) {
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const auto u = static_cast<uint16_t>(v);
        unsigned char le[2], be[2];
        store_le16(le, u);
        store_be16(be, u);
        ASSERT_EQ(le[0], byte_of(v, 0));
        ASSERT_EQ(le[1], byte_of(v, 1));
        ASSERT_EQ(be[0], byte_of(v, 1));
        ASSERT_EQ(be[1], byte_of(v, 0));
        ASSERT_EQ(load_le16(le), u);
        ASSERT_EQ(load_be16(be), u);
        int16_t expected;
        std::memcpy(&expected, &u, sizeof expected);  // the bits, as the machine's two's complement
        ASSERT_EQ(as_signed16(u), expected) << v;
    }
}

TEST(Fields, WideFieldsTakeTheirBytesInTheirOrder) {
    std::mt19937_64 draw(7);
    for (int n = 0; n < 4096; ++n) {
        // Edge values first, then values of random bytes.
        const uint64_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x0102030405060708, ~uint64_t{0}};
        const uint64_t v = n < 7 ? edges[n] : draw();
        const auto v32 = static_cast<uint32_t>(v);
        unsigned char le[8], be[8], le4[4], be4[4];
        store_le64(le, v);
        store_be64(be, v);
        store_le32(le4, v32);
        store_be32(be4, v32);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(le[i], byte_of(v, i));
            ASSERT_EQ(be[7 - i], byte_of(v, i));
        }
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(le4[i], byte_of(v, i));
            ASSERT_EQ(be4[3 - i], byte_of(v, i));
        }
        ASSERT_EQ(load_le64(le), v);
        ASSERT_EQ(load_be64(be), v);
        ASSERT_EQ(load_le32(le4), v32);
        ASSERT_EQ(load_be32(be4), v32);
        // The first bytes of a wider field, read as a narrower one.
        ASSERT_EQ(load_le32(le), v32);
        ASSERT_EQ(load_be32(be + 4), v32);
        int32_t expected;
        std::memcpy(&expected, &v32, sizeof expected);
        ASSERT_EQ(as_signed32(v32), expected);
    }
}

TEST(Fields, StoresOfAnyWidthWriteOnlyTheirBytes) {
    const uint64_t v = 0x0102030405060708;
    for (int width = 1; width <= 8; ++width) {
        unsigned char le[10], be[10];
        std::memset(le, 0xEE, sizeof le);
        std::memset(be, 0xEE, sizeof be);
        store_le(le + 1, v, width);
        store_be(be + 1, v, width);
        EXPECT_EQ(le[0], 0xEE);
        EXPECT_EQ(be[0], 0xEE);
        for (int i = 0; i < width; ++i) {
            EXPECT_EQ(le[1 + i], byte_of(v, i)) << width;
            EXPECT_EQ(be[width - i], byte_of(v, i)) << width;
        }
        for (int i = width + 1; i < 10; ++i) {
            EXPECT_EQ(le[i], 0xEE) << width;
            EXPECT_EQ(be[i], 0xEE) << width;
        }
    }
}

TEST(Fields, AnIdIsItsFourBytes) {
    const unsigned char bytes[] = {'R', 'I', 'F', 'F', 'W'};
    EXPECT_TRUE(is_id(bytes, "RIFF"));
    EXPECT_FALSE(is_id(bytes, "RIFX"));
    EXPECT_FALSE(is_id(bytes, "riff"));
    EXPECT_FALSE(is_id(bytes + 1, "RIFF"));
}

}  // namespace
