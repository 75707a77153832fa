#include "tests/support/streams.hpp"

#include <gtest/gtest.h>

#include <random>

namespace test_support {

std::vector<int64_t> random_partition(int64_t frames, int64_t largest, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int64_t> size(1, largest);
    std::vector<int64_t> blocks;
    for (int64_t left = frames; left > 0;) {
        blocks.push_back(std::min(left, size(random)));
        left -= blocks.back();
    }
    return blocks;
}

std::vector<double> noise(std::size_t count, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> x(count);
    for (double& v : x) v = value(random);
    return x;
}

namespace {

template <class Stream>
std::vector<double> run_stream(Stream& stream, const std::vector<double>& frames, const std::vector<int64_t>& blocks) {
    const int32_t channels = stream.info().channel_count;
    std::vector<double> out;
    std::vector<double> room;
    constexpr double untouched = -12345.0;
    int64_t done = 0;
    auto take = [&](int64_t expected, int64_t written) {
        EXPECT_EQ(written, expected);
        // One frame more than announced was offered; it must be untouched.
        for (int32_t c = 0; c < channels; ++c) EXPECT_EQ(room[expected * channels + c], untouched);
        out.insert(out.end(), room.begin(), room.begin() + written * channels);
    };
    for (int64_t n : blocks) {
        const int64_t expected = stream.output_frames(n);
        room.assign((expected + 1) * channels, untouched);
        int64_t written = -1;
        EXPECT_EQ(stream.process(frames.data() + done * channels, n, room.data(), expected + 1, &written),
                  sigkit::Status::ok);
        take(expected, written);
        done += n;
    }
    const int64_t expected = stream.flush_frames();
    room.assign((expected + 1) * channels, untouched);
    int64_t written = -1;
    EXPECT_EQ(stream.flush(room.data(), expected + 1, &written), sigkit::Status::ok);
    take(expected, written);
    return out;
}

}  // namespace

std::vector<double> run_blocks(sigkit::Resampler& resampler, const std::vector<double>& frames,
                               const std::vector<int64_t>& blocks) {
    return run_stream(resampler, frames, blocks);
}

std::vector<double> run_blocks(sigkit::FirStream& stream, const std::vector<double>& frames,
                               const std::vector<int64_t>& blocks) {
    return run_stream(stream, frames, blocks);
}

}  // namespace test_support
