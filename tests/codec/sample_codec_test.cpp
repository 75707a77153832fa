// The per-sample codecs against their definitions, exhaustively where the
// domain is small (every 8-, 16- and 24-bit code), the 24-bit vector path
// against its plain loop (memcmp) in both byte orders at every length
// around its four-sample step, and the big-endian form of every codec as
// the little-endian one with each sample's bytes reversed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sigkit/codec/codec.hpp"
#include "sigkit/codec/internal/seam.hpp"

namespace {

using sigkit::ByteOrder;
using sigkit::SampleCodec;

constexpr SampleCodec every_codec[] = {SampleCodec::pcm_u8,  SampleCodec::pcm_s8,  SampleCodec::pcm_s16,
                                       SampleCodec::pcm_s24, SampleCodec::pcm_s32, SampleCodec::float32,
                                       SampleCodec::float64, SampleCodec::mulaw,   SampleCodec::alaw};

TEST(SampleCodecs, EverySixteenBitCodeDecodesAsPcm16ToSampleInBothOrders) {
    std::vector<unsigned char> little, big;
    for (int c = -32768; c <= 32767; ++c) {
        little.push_back(static_cast<unsigned char>(c & 0xFF));
        little.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
        big.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
        big.push_back(static_cast<unsigned char>(c & 0xFF));
    }
    for (const ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        std::vector<double> out(65536);
        sigkit::decode_samples(SampleCodec::pcm_s16, order, (order == ByteOrder::little ? little : big).data(),
                               out.size(), out.data());
        for (int c = -32768; c <= 32767; ++c) {
            ASSERT_EQ(out[static_cast<std::size_t>(c + 32768)], sigkit::pcm16_to_sample(static_cast<int16_t>(c))) << c;
        }
        std::vector<unsigned char> back(2 * out.size());
        sigkit::encode_samples(SampleCodec::pcm_s16, order, out.data(), out.size(), back.data());
        EXPECT_EQ(back, order == ByteOrder::little ? little : big);
    }
}

TEST(SampleCodecs, EveryEightBitCodeDecodesAndEncodesBack) {
    // Unsigned: (u - 128) / 128; signed: c / 128; the same level either way.
    for (int u = 0; u < 256; ++u) {
        const unsigned char byte = static_cast<unsigned char>(u);
        const unsigned char twos = static_cast<unsigned char>((u - 128) & 0xFF);
        double from_unsigned = 0, from_signed = 0;
        sigkit::decode_pcm_u8(&byte, 1, &from_unsigned);
        sigkit::decode_pcm_s8(&twos, 1, &from_signed);
        ASSERT_EQ(from_unsigned, (u - 128) / 128.0) << u;
        ASSERT_EQ(from_signed, from_unsigned) << u;
        unsigned char back_unsigned = 0, back_signed = 0;
        sigkit::encode_pcm_u8(&from_unsigned, 1, &back_unsigned);
        sigkit::encode_pcm_s8(&from_signed, 1, &back_signed);
        ASSERT_EQ(back_unsigned, byte) << u;
        ASSERT_EQ(back_signed, twos) << u;
    }
    // The limits and NaN quantise alike in both forms.
    for (const double x : {-2.0, -1.0, 0.0, 1.0, 2.0, std::numeric_limits<double>::quiet_NaN()}) {
        unsigned char u = 0, s = 0;
        sigkit::encode_pcm_u8(&x, 1, &u);
        sigkit::encode_pcm_s8(&x, 1, &s);
        EXPECT_EQ(static_cast<unsigned char>((u - 128) & 0xFF), s) << x;
    }
}

TEST(SampleCodecs, EveryTwentyFourBitCodeDecodesToCodeOverTwoToThe23) {
    // 2^24 codes, a million at a time: the vector path where the CPU has
    // it, and the plain loop, both against c / 2^23, in both byte orders.
    constexpr std::size_t step = std::size_t{1} << 20;
    std::vector<unsigned char> bytes(3 * step);
    std::vector<double> fast(step), plain(step);
    for (const ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        for (int64_t first = -8388608; first < 8388608; first += static_cast<int64_t>(step)) {
            for (std::size_t i = 0; i < step; ++i) {
                const int64_t c = first + static_cast<int64_t>(i);
                for (int b = 0; b < 3; ++b) {
                    const std::size_t at = order == ByteOrder::little ? static_cast<std::size_t>(b)
                                                                      : static_cast<std::size_t>(2 - b);
                    bytes[3 * i + at] = static_cast<unsigned char>(c >> (8 * b));
                }
            }
            sigkit::decode_pcm_s24(bytes.data(), step, order, fast.data());
            sigkit::internal::decode_s24_plain(bytes.data(), step, order, plain.data());
            ASSERT_EQ(std::memcmp(fast.data(), plain.data(), step * sizeof(double)), 0) << first;
            for (std::size_t i = 0; i < step; ++i) {
                ASSERT_EQ(plain[i], std::ldexp(static_cast<double>(first + static_cast<int64_t>(i)), -23))
                    << first + static_cast<int64_t>(i);
            }
        }
    }
}

TEST(SampleCodecs, TwentyFourBitPathsAgreeAtEveryLengthAndOffset) {
    // The vector path loads 16 bytes for 12: near the end of the input it
    // must hand over to the plain loop, and never read past it.
    std::vector<unsigned char> bytes(3 * 40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (const ByteOrder order : {ByteOrder::little, ByteOrder::big}) {
        for (std::size_t count = 0; count <= 20; ++count) {
            for (std::size_t offset = 0; offset < 4; ++offset) {
                SCOPED_TRACE(std::to_string(count) + " samples at " + std::to_string(offset));
                // The samples end exactly where the allocation does.
                std::vector<unsigned char> exact(bytes.begin() + static_cast<long>(offset),
                                                 bytes.begin() + static_cast<long>(offset + 3 * count));
                std::vector<double> fast(count + 1, -7.0), plain(count + 1, -7.0);
                sigkit::decode_pcm_s24(exact.data(), count, order, fast.data());
                sigkit::internal::decode_s24_plain(exact.data(), count, order, plain.data());
                EXPECT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(double)), 0);
                EXPECT_EQ(fast[count], -7.0);
            }
        }
    }
}

TEST(SampleCodecs, BigEndianIsLittleEndianWithEachSampleReversed) {
    // Values across and beyond the range, the float limits, infinities and
    // NaN: the big-endian bytes are the little-endian ones reversed per
    // sample, and both decode to the same doubles (memcmp).
    std::vector<double> x = {0.0,  -0.0, 1.0, -1.0, 0.5, -0.5, 1e-300, -1e-300, 3.0, -3.0,
                             1e39, -1e39, std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 1000; ++i) x.push_back(std::sin(i * 0.7123) * (1.0 + i / 500.0));
    for (const SampleCodec codec : every_codec) {
        SCOPED_TRACE(static_cast<int>(codec));
        const std::size_t width = static_cast<std::size_t>(sigkit::sample_codec_bytes(codec));
        ASSERT_GT(width, 0u);
        std::vector<unsigned char> little(width * x.size()), big(width * x.size());
        sigkit::encode_samples(codec, ByteOrder::little, x.data(), x.size(), little.data());
        sigkit::encode_samples(codec, ByteOrder::big, x.data(), x.size(), big.data());
        std::vector<unsigned char> reversed = little;
        for (std::size_t i = 0; i < x.size(); ++i) {
            std::reverse(reversed.begin() + static_cast<long>(i * width),
                         reversed.begin() + static_cast<long>((i + 1) * width));
        }
        ASSERT_EQ(big, reversed);
        std::vector<double> from_little(x.size()), from_big(x.size());
        sigkit::decode_samples(codec, ByteOrder::little, little.data(), x.size(), from_little.data());
        sigkit::decode_samples(codec, ByteOrder::big, big.data(), x.size(), from_big.data());
        EXPECT_EQ(std::memcmp(from_little.data(), from_big.data(), x.size() * sizeof(double)), 0);
    }
}

}  // namespace
