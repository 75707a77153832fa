#include "sigkit/fir/fir_stream.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sigkit/fir/filter.hpp"
#include "tests/support/exactness_cases.hpp"
#include "tests/support/streams.hpp"

namespace {

using test_support::first_difference;
using test_support::noise;
using test_support::random_partition;

// One channel of an interleaved signal.
std::vector<double> channel_of(const std::vector<double>& frames, int32_t channels, int32_t c) {
    std::vector<double> x(frames.size() / channels);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = frames[i * channels + c];
    return x;
}

// What fir_filter gives on one channel's whole signal.
std::vector<double> whole_signal(const std::vector<double>& frames, int32_t channels, int32_t c,
                                 const std::vector<double>& h) {
    const std::vector<double> x = channel_of(frames, channels, c);
    std::vector<double> y(x.size(), 0.0);
    sigkit::fir_filter(x.data(), y.data(), static_cast<int32_t>(x.size()), h.data(), static_cast<int32_t>(h.size()) - 1);
    return y;
}

// The stream's output for the signal cut into blocks of the given sizes.
std::vector<double> streamed(const std::vector<double>& frames, int32_t channels, const std::vector<double>& h,
                             const std::vector<int64_t>& blocks) {
    sigkit::FirStream* stream = nullptr;
    EXPECT_EQ(sigkit::fir_stream_create(h.data(), static_cast<int32_t>(h.size()) - 1, channels, &stream),
              sigkit::Status::ok);
    std::vector<double> out(frames.size(), -7.0);
    int64_t done = 0;
    for (int64_t n : blocks) {
        EXPECT_EQ(sigkit::fir_stream_process(stream, frames.data() + done * channels, out.data() + done * channels, n),
                  sigkit::Status::ok);
        done += n;
    }
    sigkit::fir_stream_destroy(stream);
    return out;
}

void expect_every_channel_matches(const std::vector<double>& frames, int32_t channels, const std::vector<double>& h,
                                  const std::vector<int64_t>& blocks) {
    const std::vector<double> out = streamed(frames, channels, h, blocks);
    for (int32_t c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        EXPECT_EQ(first_difference(whole_signal(frames, channels, c, h), channel_of(out, channels, c)), "");
    }
}

// Every partition gives fir_filter's doubles on the whole signal: single
// frames, random blocks up to 65,536 frames, one block; for filters from
// one tap to far longer than the stream's pieces, mono to many channels.
TEST(FirStream, EveryPartitionGivesTheWholeSignalsDoubles) {
    struct Case {
        const char* name;
        std::vector<double> h;
        int32_t channels;
        int64_t frames;
    };
    const Case cases[] = {
        {"one tap", {0.75}, 1, 5000},
        {"six taps (odd order), stereo", {0.1, -0.3, 0.9, 0.4, -0.2, 0.05}, 2, 9000},
        {"745 taps, three channels", test_support::resampling_lowpass(), 3, 70000},
        {"4501 taps, mono", test_support::lowpass(0.1, 4500), 1, 150000},
        {"93 taps, 64 channels", test_support::lowpass(0.15, 92), 64, 3000},
    };
    for (const Case& c : cases) {
        const std::vector<double> frames = noise(static_cast<std::size_t>(c.frames * c.channels), 5);
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("one block");
            expect_every_channel_matches(frames, c.channels, c.h, {c.frames});
        }
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "random blocks up to 65536, seed " << seed);
            expect_every_channel_matches(frames, c.channels, c.h, random_partition(c.frames, 65536, seed));
        }
        {
            SCOPED_TRACE("random blocks up to 300");
            expect_every_channel_matches(frames, c.channels, c.h, random_partition(c.frames, 300, 3));
        }
        if (c.frames * c.channels <= 10000) {
            SCOPED_TRACE("single frames");
            expect_every_channel_matches(frames, c.channels, c.h, std::vector<int64_t>(c.frames, 1));
        }
    }
}

// The awkward inputs of the engine's table (NaN and infinities, -0.0, tiny
// and huge values, an infinite coefficient, zero-stuffed signals), through
// blocks, against the whole signal.
TEST(FirStream, AwkwardValuesThroughBlocks) {
    for (const auto& c : test_support::exactness_cases()) {
        if (c.input.empty()) continue;
        SCOPED_TRACE(c.name);
        const auto frames = static_cast<int64_t>(c.input.size());
        expect_every_channel_matches(c.input, 1, c.coefficients, random_partition(frames, 700, 11));
    }
}

// Under the other rounding modes the engine keeps every term; the stream,
// which is the engine on pieces, still matches fir_filter under that mode.
TEST(FirStream, OtherRoundingModes) {
    const std::vector<double> h = test_support::lowpass(0.2, 60);
    std::vector<double> x(3000, 0.0);
    for (std::size_t i = 0; i < x.size(); i += 3) x[i] = i % 2 ? 0.5 : -0.5;
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::vector<double> expected = whole_signal(x, 1, 0, h);
        const std::vector<double> actual = streamed(x, 1, h, random_partition(3000, 100, 4));
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(first_difference(expected, actual), "");
    }
}

TEST(FirStream, InPlaceAndReset) {
    const std::vector<double> h = test_support::lowpass(0.3, 40);
    const std::vector<double> frames = noise(2 * 5000, 8);
    sigkit::FirStream* stream = nullptr;
    ASSERT_EQ(sigkit::fir_stream_create(h.data(), 40, 2, &stream), sigkit::Status::ok);
    // Another signal first, then reset: the history must be gone.
    std::vector<double> other = noise(2 * 777, 9);
    ASSERT_EQ(sigkit::fir_stream_process(stream, other.data(), other.data(), 777), sigkit::Status::ok);
    sigkit::fir_stream_reset(stream);
    std::vector<double> buffer = frames;
    for (int64_t done = 0; done < 5000; done += 1000) {
        ASSERT_EQ(sigkit::fir_stream_process(stream, buffer.data() + 2 * done, buffer.data() + 2 * done, 1000),
                  sigkit::Status::ok);
    }
    sigkit::fir_stream_destroy(stream);
    for (int32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(first_difference(whole_signal(frames, 2, c, h), channel_of(buffer, 2, c)), "");
    }
}

TEST(FirStream, RefusesBadArgumentsAndChangesNothing) {
    const double h[3] = {0.25, 0.5, 0.25};
    sigkit::FirStream* stream = reinterpret_cast<sigkit::FirStream*>(&stream);  // must be reset to null
    EXPECT_EQ(sigkit::fir_stream_create(nullptr, 2, 1, &stream), sigkit::Status::missing_argument);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(sigkit::fir_stream_create(h, 2, 1, nullptr), sigkit::Status::missing_argument);
    EXPECT_EQ(sigkit::fir_stream_create(h, -1, 1, &stream), sigkit::Status::invalid_order);
    EXPECT_EQ(sigkit::fir_stream_create(h, std::numeric_limits<int32_t>::max(), 1, &stream),
              sigkit::Status::invalid_order);
    for (int32_t channels : {0, -1, 65}) {
        EXPECT_EQ(sigkit::fir_stream_create(h, 2, channels, &stream), sigkit::Status::invalid_channel_count);
    }
    EXPECT_EQ(stream, nullptr);

    ASSERT_EQ(sigkit::fir_stream_create(h, 2, 1, &stream), sigkit::Status::ok);
    double one = 1.0, out = -7.0;
    EXPECT_EQ(sigkit::fir_stream_process(stream, &one, &out, -1), sigkit::Status::invalid_frame_count);
    EXPECT_EQ(sigkit::fir_stream_process(stream, &one, &out, std::numeric_limits<int64_t>::max()),
              sigkit::Status::invalid_frame_count);
    EXPECT_EQ(sigkit::fir_stream_process(stream, nullptr, &out, 1), sigkit::Status::missing_argument);
    EXPECT_EQ(sigkit::fir_stream_process(stream, &one, nullptr, 1), sigkit::Status::missing_argument);
    EXPECT_EQ(sigkit::fir_stream_process(nullptr, &one, &out, 1), sigkit::Status::missing_argument);
    EXPECT_EQ(sigkit::fir_stream_process(stream, nullptr, nullptr, 0), sigkit::Status::ok);
    EXPECT_EQ(out, -7.0);
    // The failures left the stream at rest: an impulse gives the coefficients.
    double impulse[4] = {1.0, 0.0, 0.0, 0.0}, response[4];
    ASSERT_EQ(sigkit::fir_stream_process(stream, impulse, response, 4), sigkit::Status::ok);
    EXPECT_EQ(response[0], 0.25);
    EXPECT_EQ(response[1], 0.5);
    EXPECT_EQ(response[2], 0.25);
    EXPECT_EQ(response[3], 0.0);
    sigkit::fir_stream_destroy(stream);
    sigkit::fir_stream_destroy(nullptr);
    sigkit::fir_stream_reset(nullptr);
}

TEST(Status, EveryStatusHasItsOwnMessage) {
    std::vector<std::string> seen;
    for (int s = 0; s <= static_cast<int>(sigkit::Status::out_of_memory); ++s) {
        const std::string text = sigkit::status_message(static_cast<sigkit::Status>(s));
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "unknown status");
        for (const std::string& other : seen) EXPECT_NE(text, other);
        seen.push_back(text);
    }
    EXPECT_STREQ(sigkit::status_message(static_cast<sigkit::Status>(99)), "unknown status");
}

}  // namespace
