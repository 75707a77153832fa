// The per-sample decoders against their definitions, exhaustively: every
// 16-bit and every 24-bit code, and the 24-bit vector path against its
// plain loop (memcmp), at every length around its four-sample step.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sigkit/wav/internal/seam.hpp"
#include "sigkit/wav/sample_conversion.hpp"

namespace {

using sigkit::WavEncoding;

TEST(SampleCodecs, EverySixteenBitCodeDecodesAsPcm16ToSample) {
    std::vector<unsigned char> bytes;
    for (int c = -32768; c <= 32767; ++c) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    std::vector<double> out(65536);
    sigkit::internal::decode_samples(WavEncoding::pcm_s16, bytes.data(), out.size(), out.data());
    for (int c = -32768; c <= 32767; ++c) {
        ASSERT_EQ(out[static_cast<std::size_t>(c + 32768)], sigkit::pcm16_to_sample(static_cast<int16_t>(c))) << c;
    }
}

TEST(SampleCodecs, EveryTwentyFourBitCodeDecodesToCodeOverTwoToThe23) {
    // 2^24 codes, a million at a time: the vector path where the CPU has
    // it, and the plain loop, both against c / 2^23.
    constexpr std::size_t step = std::size_t{1} << 20;
    std::vector<unsigned char> bytes(3 * step);
    std::vector<double> fast(step), plain(step);
    for (int64_t first = -8388608; first < 8388608; first += static_cast<int64_t>(step)) {
        for (std::size_t i = 0; i < step; ++i) {
            const int64_t c = first + static_cast<int64_t>(i);
            for (int b = 0; b < 3; ++b) bytes[3 * i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(c >> (8 * b));
        }
        sigkit::internal::decode_samples(WavEncoding::pcm_s24, bytes.data(), step, fast.data());
        sigkit::internal::decode_s24_plain(bytes.data(), step, plain.data());
        ASSERT_EQ(std::memcmp(fast.data(), plain.data(), step * sizeof(double)), 0) << first;
        for (std::size_t i = 0; i < step; ++i) {
            ASSERT_EQ(plain[i], std::ldexp(static_cast<double>(first + static_cast<int64_t>(i)), -23)) << first + i;
        }
    }
}

TEST(SampleCodecs, TwentyFourBitPathsAgreeAtEveryLengthAndOffset) {
    // The vector path loads 16 bytes for 12: near the end of the input it
    // must hand over to the plain loop, and never read past it.
    std::vector<unsigned char> bytes(3 * 40);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (std::size_t count = 0; count <= 20; ++count) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(std::to_string(count) + " samples at " + std::to_string(offset));
            // The samples end exactly where the allocation does.
            std::vector<unsigned char> exact(bytes.begin() + static_cast<long>(offset),
                                             bytes.begin() + static_cast<long>(offset + 3 * count));
            std::vector<double> fast(count + 1, -7.0), plain(count + 1, -7.0);
            sigkit::internal::decode_samples(WavEncoding::pcm_s24, exact.data(), count, fast.data());
            sigkit::internal::decode_s24_plain(exact.data(), count, plain.data());
            EXPECT_EQ(std::memcmp(fast.data(), plain.data(), fast.size() * sizeof(double)), 0);
            EXPECT_EQ(fast[count], -7.0);
        }
    }
}

}  // namespace
