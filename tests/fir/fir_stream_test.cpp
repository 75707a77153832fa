#include "sigkit/fir/fir_stream.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sigkit/fir/filter.hpp"
#include "tests/support/exactness_cases.hpp"
#include "tests/support/memory_limit.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::FilterDelay;
using sigkit::Status;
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
    sigkit::fir_filter(x.data(), static_cast<int32_t>(x.size()), h.data(), static_cast<int32_t>(h.size()) - 1,
                       y.data());
    return y;
}

// The compensated whole signal of one channel: fir_filter on the channel
// followed by order / 2 zeros, its first order / 2 outputs dropped.
std::vector<double> shifted_whole_signal(const std::vector<double>& frames, int32_t channels, int32_t c,
                                         const std::vector<double>& h) {
    const std::size_t delay = (h.size() - 1) / 2;
    std::vector<double> x = channel_of(frames, channels, c);
    const std::size_t n = x.size();
    x.resize(n + delay, 0.0);
    std::vector<double> y(x.size(), 0.0);
    sigkit::fir_filter(x.data(), static_cast<int32_t>(x.size()), h.data(), static_cast<int32_t>(h.size()) - 1,
                       y.data());
    return std::vector<double>(y.begin() + static_cast<std::ptrdiff_t>(delay), y.end());
}

// The stream's output for the signal cut into blocks of the given sizes,
// without compensation and without a flush: as many frames as went in.
std::vector<double> streamed(const std::vector<double>& frames, int32_t channels, const std::vector<double>& h,
                             const std::vector<int64_t>& blocks) {
    sigkit::FirStream stream;
    EXPECT_EQ(stream.create(h.data(), static_cast<int32_t>(h.size()) - 1, channels, FilterDelay::uncompensated),
              Status::ok);
    std::vector<double> out(frames.size(), -7.0);
    int64_t done = 0;
    for (int64_t n : blocks) {
        int64_t written = -1;
        EXPECT_EQ(stream.process(frames.data() + done * channels, n, out.data() + done * channels, n, &written),
                  Status::ok);
        EXPECT_EQ(written, n);
        done += n;
    }
    return out;
}

// The compensated stream's output, process and flush, through run_blocks
// (which checks the announced counts).
std::vector<double> compensated(const std::vector<double>& frames, int32_t channels, const std::vector<double>& h,
                                const std::vector<int64_t>& blocks) {
    sigkit::FirStream stream;
    EXPECT_EQ(stream.create(h.data(), static_cast<int32_t>(h.size()) - 1, channels, FilterDelay::compensated),
              Status::ok);
    return test_support::run_blocks(stream, frames, blocks);
}

void expect_compensated_matches(const std::vector<double>& frames, int32_t channels, const std::vector<double>& h,
                                const std::vector<int64_t>& blocks) {
    const std::vector<double> out = compensated(frames, channels, h, blocks);
    ASSERT_EQ(out.size(), frames.size());
    for (int32_t c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        const std::vector<double> expected = shifted_whole_signal(frames, channels, c, h);
        const std::vector<double> actual = channel_of(out, channels, c);
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)), 0)
            << first_difference(expected, actual);
    }
}

void expect_every_channel_matches(const std::vector<double>& frames, int32_t channels, const std::vector<double>& h,
                                  const std::vector<int64_t>& blocks) {
    const std::vector<double> out = streamed(frames, channels, h, blocks);
    for (int32_t c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        EXPECT_EQ(first_difference(whole_signal(frames, channels, c, h), channel_of(out, channels, c)), "");
    }
}

// The cuts of a signal of `frames` frames that the partition tests try: one
// block, random blocks up to `large` frames (two seeds), random blocks up to
// `small`, and single frames where `singles`.
struct Cut {
    std::string name;
    std::vector<int64_t> blocks;
};

std::vector<Cut> cuts(int64_t frames, int64_t large, int64_t small, bool singles) {
    std::vector<Cut> all = {{"one block", {frames}}};
    for (unsigned seed : {1u, 2u}) {
        all.push_back({"random blocks up to " + std::to_string(large) + ", seed " + std::to_string(seed),
                       random_partition(frames, large, seed)});
    }
    all.push_back({"random blocks up to " + std::to_string(small), random_partition(frames, small, 3)});
    if (singles) all.push_back({"single frames", std::vector<int64_t>(static_cast<std::size_t>(frames), 1)});
    return all;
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
        for (const Cut& cut : cuts(c.frames, 65536, 300, c.frames * c.channels <= 10000)) {
            SCOPED_TRACE(cut.name);
            expect_every_channel_matches(frames, c.channels, c.h, cut.blocks);
        }
    }
}

// With its delay compensated, the stream is aligned with the input and has
// its length: for every partition, fir_filter on the signal followed by
// order / 2 zeros, its first order / 2 outputs dropped, bit for bit. Orders
// 0, 2 and odd ones, signals shorter than the delay, and a filter longer
// than the stream's pieces.
TEST(FirStream, CompensatedEveryPartitionGivesTheShiftedWholeSignal) {
    struct Case {
        const char* name;
        std::vector<double> h;
        int32_t channels;
        int64_t frames;
    };
    const Case cases[] = {
        {"order 0", {-0.75}, 2, 3000},
        {"order 2", {0.25, 0.5, 0.25}, 1, 3000},
        {"order 1 (odd), stereo", {0.6, -0.4}, 2, 2000},
        {"order 5 (odd), three channels", {0.1, -0.3, 0.9, 0.4, -0.2, 0.05}, 3, 2500},
        {"order 92, five frames: shorter than the delay", test_support::lowpass(0.15, 92), 2, 5},
        {"order 92, one frame", test_support::lowpass(0.15, 92), 1, 1},
        {"order 9000, mono: the delay spans pieces", test_support::lowpass(0.1, 9000), 1, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> frames = noise(static_cast<std::size_t>(c.frames * c.channels), 6);
        for (const Cut& cut : cuts(c.frames, 9000, 40, c.frames <= 3000)) {
            SCOPED_TRACE(cut.name);
            expect_compensated_matches(frames, c.channels, c.h, cut.blocks);
        }
        {
            SCOPED_TRACE("nothing but the flush");
            sigkit::FirStream stream;
            ASSERT_EQ(stream.create(c.h.data(), static_cast<int32_t>(c.h.size()) - 1, c.channels,
                                    FilterDelay::compensated),
                      Status::ok);
            EXPECT_EQ(stream.flush_frames(), 0);
            EXPECT_EQ(test_support::run_blocks(stream, {}, {}).size(), 0u);
        }
    }
}

// Without compensation the flush gives what the compensated stream holds
// back: the causal outputs N .. N + order/2 - 1, so that the whole stream
// is the compensated one after order/2 frames of lead-in.
TEST(FirStream, UncompensatedFlushGivesTheTailOfTheDelay) {
    const std::vector<double> h = test_support::lowpass(0.2, 60);
    const std::vector<double> frames = noise(2 * 1000, 7);
    sigkit::FirStream stream;
    ASSERT_EQ(stream.create(h.data(), 60, 2, FilterDelay::uncompensated), Status::ok);
    const std::vector<double> delayed = test_support::run_blocks(stream, frames, random_partition(1000, 300, 2));
    ASSERT_EQ(delayed.size(), 2u * 1030);
    const std::vector<double> aligned = compensated(frames, 2, h, {1000});
    EXPECT_EQ(first_difference(aligned, std::vector<double>(delayed.begin() + 2 * 30, delayed.end())), "");
    EXPECT_EQ(first_difference(std::vector<double>(delayed.begin(), delayed.begin() + 2 * 1000),
                               streamed(frames, 2, h, {1000})),
              "");
}

// The awkward inputs of the engine's table (NaN and infinities, -0.0, tiny
// and huge values, an infinite coefficient, zero-stuffed signals), through
// blocks, against the whole signal; compensated, against the shifted one.
TEST(FirStream, AwkwardValuesThroughBlocks) {
    for (const auto& c : test_support::exactness_cases()) {
        if (c.input.empty()) continue;
        SCOPED_TRACE(c.name);
        const auto frames = static_cast<int64_t>(c.input.size());
        expect_every_channel_matches(c.input, 1, c.coefficients, random_partition(frames, 700, 11));
        SCOPED_TRACE("compensated");
        expect_compensated_matches(c.input, 1, c.coefficients, random_partition(frames, 700, 12));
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

// In place, in both modes, after another signal and a reset (the history
// and a flush must be forgotten). Compensated, each block's output lands at
// the start of its own input and the flush follows it.
TEST(FirStream, InPlaceAndReset) {
    const std::vector<double> h = test_support::lowpass(0.3, 40);
    const std::vector<double> frames = noise(2 * 5000, 8);
    for (FilterDelay delay : {FilterDelay::uncompensated, FilterDelay::compensated}) {
        SCOPED_TRACE(delay == FilterDelay::compensated ? "compensated" : "uncompensated");
        sigkit::FirStream stream;
        ASSERT_EQ(stream.create(h.data(), 40, 2, delay), Status::ok);
        std::vector<double> other = noise(2 * 777, 9);
        int64_t written = 0;
        ASSERT_EQ(stream.process(other.data(), 777, other.data(), 777, &written), Status::ok);
        ASSERT_EQ(stream.flush(other.data(), 777, &written), Status::ok);
        stream.reset();
        std::vector<double> buffer = frames;
        std::vector<double> out;
        for (int64_t done = 0; done < 5000; done += 1000) {
            double* block = buffer.data() + 2 * done;
            ASSERT_EQ(stream.process(block, 1000, block, 1000, &written), Status::ok);
            out.insert(out.end(), block, block + 2 * written);
        }
        if (delay == FilterDelay::compensated) {
            std::vector<double> rest(2 * 20);
            ASSERT_EQ(stream.flush(rest.data(), 20, &written), Status::ok);
            ASSERT_EQ(written, 20);
            out.insert(out.end(), rest.begin(), rest.end());
        }
        ASSERT_EQ(out.size(), frames.size());
        for (int32_t c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(first_difference(delay == FilterDelay::compensated ? shifted_whole_signal(frames, 2, c, h)
                                                                         : whole_signal(frames, 2, c, h),
                                       channel_of(out, 2, c)),
                      "");
        }
    }
}

TEST(FirStream, RefusesBadArgumentsAndChangesNothing) {
    const double h[3] = {0.25, 0.5, 0.25};
    // Each failure is tried on a stream that held one: it comes back empty.
    auto create = [&](const double* coefficients, int32_t order, int32_t channels,
                      FilterDelay delay = FilterDelay::uncompensated) {
        sigkit::FirStream stream;
        EXPECT_EQ(stream.create(h, 2, 1, FilterDelay::compensated), Status::ok);
        const Status status = stream.create(coefficients, order, channels, delay);
        EXPECT_FALSE(stream.is_open());
        return status;
    };
    EXPECT_EQ(create(nullptr, 2, 1), Status::missing_argument);
    EXPECT_EQ(create(h, -1, 1), Status::invalid_order);
    EXPECT_EQ(create(h, std::numeric_limits<int32_t>::max(), 1), Status::invalid_order);
    for (int32_t channels : {0, -1, 65}) EXPECT_EQ(create(h, 2, channels), Status::invalid_channel_count);
    EXPECT_EQ(create(h, 2, 1, static_cast<FilterDelay>(2)), Status::invalid_argument);

    sigkit::FirStream stream;
    ASSERT_EQ(stream.create(h, 2, 1, FilterDelay::uncompensated), Status::ok);
    double one = 1.0, out = -7.0;
    int64_t written = -1;
    EXPECT_EQ(stream.process(&one, -1, &out, 1, &written), Status::invalid_frame_count);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(stream.process(&one, std::numeric_limits<int64_t>::max(), &out, 1, &written),
              Status::invalid_frame_count);
    EXPECT_EQ(stream.process(nullptr, 1, &out, 1, &written), Status::missing_argument);
    EXPECT_EQ(stream.process(&one, 1, nullptr, 1, &written), Status::missing_argument);
    EXPECT_EQ(stream.process(&one, 1, &out, 1, nullptr), Status::missing_argument);
    EXPECT_EQ(stream.process(&one, 1, &out, 0, &written), Status::output_too_small);
    EXPECT_EQ(stream.process(nullptr, 0, nullptr, 0, &written), Status::ok);
    EXPECT_EQ(stream.output_frames(-1), -1);
    EXPECT_EQ(out, -7.0);
    // The failures left the stream at rest: an impulse gives the coefficients.
    double impulse[4] = {1.0, 0.0, 0.0, 0.0}, response[4];
    ASSERT_EQ(stream.process(impulse, 4, response, 4, &written), Status::ok);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(response[0], 0.25);
    EXPECT_EQ(response[1], 0.5);
    EXPECT_EQ(response[2], 0.25);
    EXPECT_EQ(response[3], 0.0);
    // The flush ends the stream until a reset.
    double tail[1];
    EXPECT_EQ(stream.flush(tail, 0, &written), Status::output_too_small);
    EXPECT_EQ(stream.flush(tail, 1, nullptr), Status::missing_argument);
    ASSERT_EQ(stream.flush(tail, 1, &written), Status::ok);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(tail[0], 0.0);
    EXPECT_EQ(stream.process(&one, 1, &out, 1, &written), Status::stream_ended);
    EXPECT_EQ(stream.flush(tail, 1, &written), Status::stream_ended);
    EXPECT_EQ(stream.output_frames(1), 0);
    EXPECT_EQ(stream.flush_frames(), 0);
    stream.reset();
    EXPECT_EQ(stream.process(&one, 1, &out, 1, &written), Status::ok);
    EXPECT_EQ(out, 0.25);
}

// What a stream reports; an empty one (never made, or moved from) reports
// zeros and refuses every call.
TEST(FirStream, InfoAndTheEmptyStream) {
    const std::vector<double> h = test_support::lowpass(0.15, 92);
    sigkit::FirStream stream;
    ASSERT_EQ(stream.create(h.data(), 92, 3, FilterDelay::compensated), Status::ok);
    const sigkit::FirStreamInfo info = stream.info();
    EXPECT_EQ(info.order, 92);
    EXPECT_EQ(info.channel_count, 3);
    EXPECT_EQ(info.latency, 46);
    EXPECT_EQ(stream.latency(), 46);
    EXPECT_EQ(info.delay, FilterDelay::compensated);
    // The coefficients, a line of history and piece per channel, one piece of output.
    EXPECT_EQ(info.state_bytes, 8 * (93 + 3 * (92 + 4096) + 4096));
    EXPECT_EQ(stream.state_bytes(), info.state_bytes);
    EXPECT_EQ(stream.output_frames(100), 54);
    EXPECT_EQ(stream.flush_frames(), 0);

    sigkit::FirStream moved(std::move(stream));
    EXPECT_TRUE(moved.is_open());
    EXPECT_EQ(moved.info().order, 92);
    auto expect_empty = [](const sigkit::FirStream& s) {
        EXPECT_FALSE(s.is_open());
        EXPECT_FALSE(static_cast<bool>(s));
        const sigkit::FirStreamInfo zeros = s.info();
        EXPECT_EQ(zeros.order, 0);
        EXPECT_EQ(zeros.channel_count, 0);
        EXPECT_EQ(zeros.latency, 0);
        EXPECT_EQ(zeros.delay, FilterDelay::compensated);
        EXPECT_EQ(zeros.state_bytes, 0);
        EXPECT_EQ(s.latency(), 0);
        EXPECT_EQ(s.state_bytes(), 0);
        EXPECT_EQ(s.output_frames(10), -1);
        EXPECT_EQ(s.flush_frames(), 0);
    };
    expect_empty(stream);  // NOLINT(bugprone-use-after-move): a moved-from object is empty
    sigkit::FirStream never;
    expect_empty(never);
    double x[2] = {1.0, 2.0}, y[2];
    int64_t written = -1;
    EXPECT_EQ(never.process(x, 2, y, 2, &written), Status::invalid_argument);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(never.flush(y, 2, &written), Status::invalid_argument);
    never.reset();
    EXPECT_FALSE(never.is_open());
}

// Out of memory while the stream is made (its coefficients, or its lines
// after the coefficients were granted): out_of_memory and an empty object,
// never a crash. In a child with 32 MiB of address space to spare.
TEST(FirStream, OutOfMemoryWhileMadeIsAStatus) {
    if (test_support::under_address_sanitizer()) {
        GTEST_SKIP() << "an address-space limit cannot work under AddressSanitizer";
    }
    struct Case {
        const char* name;
        int32_t order;
        int32_t channels;
    };
    const Case cases[] = {
        {"1 GiB of coefficients", int32_t{1} << 27, 1},
        {"16 MiB of coefficients, 1 GiB of lines", int32_t{1} << 21, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller's coefficients: zero pages mapped before the limit is
        // set, never touched unless the stream is made after all.
        const std::size_t bytes = (static_cast<std::size_t>(c.order) + 1) * sizeof(double);
        void* h = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(h, MAP_FAILED);
        const int code = test_support::run_with_address_space_headroom(std::size_t{32} << 20, [&] {
            sigkit::FirStream stream;
            const Status status =
                stream.create(static_cast<const double*>(h), c.order, c.channels, FilterDelay::compensated);
            if (status != Status::out_of_memory) return 2;
            return stream.is_open() || stream.state_bytes() != 0 ? 3 : 0;
        });
        munmap(h, bytes);
        EXPECT_EQ(code, 0);
    }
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
