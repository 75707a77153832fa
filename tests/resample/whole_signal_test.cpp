// The one-call conversions: what they give (exactly the block interface's
// output), what they fill in, and what they refuse.

#include "sigkit/resample/whole_signal.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "sigkit/resample/resampler.hpp"
#include "tests/support/exactness_cases.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::MultiSignal;
using sigkit::ResampleQuality;
using sigkit::Status;

// The count is ceil(frames * L / M), with L / M the output rate over the input rate in lowest
// terms, so 44100 to 48000 Hz is 160 / 147. Any input the function cannot count for, be it a
// negative frame count, a rate below 1 or a result that is too large, gives -1 rather than a
// clamped number.
TEST(ResampledFrameCount, CeilingOfTheScaledCount) {
    EXPECT_EQ(sigkit::resampled_frame_count(0, 44100, 48000), 0);
    EXPECT_EQ(sigkit::resampled_frame_count(1, 44100, 48000), 2);  // ceil(160 / 147)
    EXPECT_EQ(sigkit::resampled_frame_count(147, 44100, 48000), 160);
    EXPECT_EQ(sigkit::resampled_frame_count(44100, 44100, 48000), 48000);
    // Here L / M is 1 / 24: 384000 frames divide evenly into 16000, and a single further frame
    // already starts output frame 16001.
    EXPECT_EQ(sigkit::resampled_frame_count(384000, 192000, 8000), 16000);
    EXPECT_EQ(sigkit::resampled_frame_count(384001, 192000, 8000), 16001);
    EXPECT_EQ(sigkit::resampled_frame_count(16000, 8000, 192000), 384000);
    // 2^50 doubled is 2^51 and is returned exactly. 2^61 times 4 is 2^63, one more than int64_t
    // holds, so the limit has to be checked without first forming that product in 64 bits.
    EXPECT_EQ(sigkit::resampled_frame_count(int64_t{1} << 50, 1, 2), int64_t{1} << 51);
    EXPECT_EQ(sigkit::resampled_frame_count(int64_t{1} << 61, 1, 4), -1);  // beyond 2^62
    EXPECT_EQ(sigkit::resampled_frame_count(-1, 44100, 48000), -1);
    EXPECT_EQ(sigkit::resampled_frame_count(10, 0, 48000), -1);
    EXPECT_EQ(sigkit::resampled_frame_count(10, 44100, -1), -1);
}

// The record's shape and samples: exactly the compensated block output of
// a resampler with the same preset.
TEST(ResampleMultiSignal, GivesTheBlockInterfacesOutputInAFreshRecord) {
    // Samples are interleaved, so 10000 frames of 3 channels take 30000 doubles.
    std::vector<double> samples = test_support::noise(3 * 10000, 9);
    const MultiSignal input{44100, 24, 3, 10000, samples.data()};
    // The fields start with values that differ from the expected ones, so a field the conversion
    // failed to write would show up below.
    MultiSignal output{1, 2, 3, 4, nullptr};
    ASSERT_EQ(sigkit::resample(&input, 48000, ResampleQuality::very_high, &output), Status::ok);
    EXPECT_EQ(output.sample_rate, 48000);
    EXPECT_EQ(output.bits_per_sample, 24);
    EXPECT_EQ(output.channel_count, 3);
    // That is 10000 * 160 / 147 = 10884.35, rounded up to 10885 frames.
    EXPECT_EQ(output.frame_count, sigkit::resampled_frame_count(10000, 44100, 48000));
    ASSERT_NE(output.samples, nullptr);

    sigkit::Resampler r;
    ASSERT_EQ(r.create(44100, 48000, 3, ResampleQuality::very_high, sigkit::FilterDelay::compensated), Status::ok);
    // The cut into random blocks is free to differ from whatever the one-call conversion does
    // inside, because the block interface's output does not depend on where the input is cut.
    const std::vector<double> expected = test_support::run_blocks(r, samples, test_support::random_partition(10000, 3000, 2));
    EXPECT_EQ(test_support::first_difference(
                  expected, std::vector<double>(output.samples, output.samples + output.frame_count * 3)),
              "");
    // On success the caller owns the sample array and releases it with free, not delete.
    std::free(output.samples);
}

// Any number of threads gives the same bytes: one stage and two, going up
// and down, signals long enough for every thread to take pieces of 32,768
// outputs and shorter than the thread count, infinities and a NaN among the
// samples; a count far above the processors' (at most 64 threads start).
// A count below 1 is refused.
TEST(ResampleMultiSignal, EveryThreadCountGivesTheSameBytes) {
    struct Case {
        int32_t from, to;
        ResampleQuality quality;
        int64_t frames;
    };
    // The last two cases give 1 frame (3 * 80 / 441, rounded up) and 6 frames (2 * 3), fewer than
    // the 7 threads asked for below, so some threads have nothing to do.
    const Case cases[] = {
        {44100, 48000, ResampleQuality::quick, 150000}, {8000, 44100, ResampleQuality::high, 40000},
        {48000, 16000, ResampleQuality::medium, 200000}, {44100, 8000, ResampleQuality::very_high, 3},
        {16000, 48000, ResampleQuality::quick, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " Hz -> " << c.to << " Hz, " << c.frames << " frames");
        std::vector<double> samples = test_support::noise(static_cast<std::size_t>(3 * c.frames), 17);
        // The positions below need a long signal: with 2 or 3 frames, frame 500 lies past the end
        // and c.frames - 400 is negative.
        if (c.frames > 1000) {
            // The infinity goes into channel 0 near the start and the NaN into channel 2 near the
            // end, so both ends of the signal carry a non-finite value.
            samples[3 * 500] = std::numeric_limits<double>::infinity();
            samples[3 * (c.frames - 400) + 2] = std::numeric_limits<double>::quiet_NaN();
        }
        const MultiSignal input{c.from, 32, 3, c.frames, samples.data()};
        MultiSignal one{};
        // The call without a thread count is the reference for the counts below. Its samples are
        // copied into a vector so that the record can be freed before the loop.
        ASSERT_EQ(sigkit::resample(&input, c.to, c.quality, &one), Status::ok);
        const std::vector<double> expected(one.samples, one.samples + one.frame_count * 3);
        std::free(one.samples);
        for (int32_t threads : {2, 3, 7, std::numeric_limits<int32_t>::max()}) {
            MultiSignal many{};
            ASSERT_EQ(sigkit::resample(&input, c.to, c.quality, &many, threads), Status::ok);
            EXPECT_EQ(test_support::first_difference(
                          expected, std::vector<double>(many.samples, many.samples + many.frame_count * 3)),
                      "")
                << threads << " threads";
            std::free(many.samples);
        }
    }
    std::vector<double> samples = test_support::noise(100, 1);
    const MultiSignal input{8000, 32, 1, 100, samples.data()};
    MultiSignal output{};
    EXPECT_EQ(sigkit::resample(&input, 16000, ResampleQuality::quick, &output, 0), Status::invalid_argument);
    // The record began with null samples, so this shows that the refusal handed over no array the
    // caller would have to free.
    EXPECT_EQ(output.samples, nullptr);
}

// Null samples are accepted here only because the frame count is 0; the same pointer with 2 frames
// is a missing argument in the next test. The output still gets its rate, and its null samples
// leave nothing to free.
TEST(ResampleMultiSignal, EmptySignal) {
    const MultiSignal input{8000, 16, 1, 0, nullptr};
    MultiSignal output{1, 2, 3, 4, nullptr};
    ASSERT_EQ(sigkit::resample(&input, 11025, ResampleQuality::quick, &output), Status::ok);
    EXPECT_EQ(output.sample_rate, 11025);
    EXPECT_EQ(output.frame_count, 0);
    EXPECT_EQ(output.samples, nullptr);
}

// A refused conversion empties the output record (safe to free) and says why.
TEST(ResampleMultiSignal, RefusalsEmptyTheOutput) {
    // Two doubles are enough for 2 mono frames only. The cases that claim 65 channels or 2^62
    // frames must therefore be refused before any sample is read.
    double one[2] = {0.5, -0.5};
    struct Case {
        const char* name;
        MultiSignal input;
        int32_t rate;
        Status status;
    };
    const Case cases[] = {
        {"no samples for its frames", {8000, 16, 1, 2, nullptr}, 16000, Status::missing_argument},
        {"input rate 0", {0, 16, 1, 2, one}, 16000, Status::invalid_rate},
        {"output rate negative", {8000, 16, 1, 2, one}, -16000, Status::invalid_rate},
        {"no channels", {8000, 16, 0, 2, one}, 16000, Status::invalid_channel_count},
        {"65 channels", {8000, 16, 65, 2, one}, 16000, Status::invalid_channel_count},
        {"negative frame count", {8000, 16, 1, -2, one}, 16000, Status::invalid_frame_count},
        {"more frames than the output count can hold", {1, 16, 1, int64_t{1} << 62, one}, 4,
         Status::invalid_frame_count},
        {"a ratio beyond 2^22", {1, 16, 1, 2, one}, 4194305, Status::ratio_unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old samples pointer refers to an array on the stack, so the conversion must
        // overwrite it without freeing it. A caller reusing a record has to free the earlier
        // samples first.
        MultiSignal output{7, 7, 7, 7, one};
        EXPECT_EQ(sigkit::resample(&c.input, c.rate, ResampleQuality::quick, &output), c.status);
        EXPECT_EQ(output.sample_rate, 0);
        EXPECT_EQ(output.bits_per_sample, 0);
        EXPECT_EQ(output.channel_count, 0);
        EXPECT_EQ(output.frame_count, 0);
        EXPECT_EQ(output.samples, nullptr);
    }
    // 8000 Hz to 2^31 - 1 Hz would make 34 GB of output: the ratio is
    // refused before any of it is asked for.
    std::vector<double> second(8000, 0.25);
    // 2^31 - 1 is prime, so the ratio does not reduce and L is 2147483647, far above 2^22. The
    // frame count would be that same number, well within 2^62, which is why the status names the
    // ratio and not the count.
    const MultiSignal one_second{8000, 16, 1, 8000, second.data()};
    MultiSignal huge{7, 7, 7, 7, one};
    EXPECT_EQ(sigkit::resample(&one_second, 2147483647, ResampleQuality::quick, &huge),
              Status::ratio_unsupported);
    EXPECT_EQ(huge.samples, nullptr);

    const MultiSignal input{8000, 16, 1, 2, one};
    EXPECT_EQ(sigkit::resample(&input, 16000, ResampleQuality::quick, nullptr), Status::missing_argument);
    MultiSignal output{7, 7, 7, 7, one};
    // A missing input still empties the record, whereas a missing output leaves nothing to empty
    // and only the status tells.
    EXPECT_EQ(sigkit::resample(nullptr, 16000, ResampleQuality::quick, &output), Status::missing_argument);
    EXPECT_EQ(output.samples, nullptr);
    EXPECT_EQ(sigkit::resample(&input, 16000, static_cast<ResampleQuality>(-1), &output),
              Status::invalid_quality);
}

TEST(ResampleInterleaved, WritesIntoTheCallersArrayOnlyWhenItFits) {
    const std::vector<double> x = test_support::noise(2 * 500, 10);
    const int64_t frames = sigkit::resampled_frame_count(500, 48000, 32000);
    // 500 * 2 / 3 rounds up to 334 frames, or 668 doubles. The extra 2 make one spare stereo
    // frame, and the value 7 marks what has not been written.
    std::vector<double> out(static_cast<std::size_t>(2 * frames + 2), 7.0);
    int64_t written = -1;
    // Capacity is counted in frames, not doubles. One frame too few refuses the whole conversion:
    // nothing is written, not even the part that would fit, and the count becomes 0.
    EXPECT_EQ(sigkit::resample_interleaved(x.data(), 500, 2, 48000, 32000, ResampleQuality::medium, out.data(),
                                           frames - 1, &written),
              Status::output_too_small);
    EXPECT_EQ(written, 0);
    for (double v : out) ASSERT_EQ(v, 7.0);
    // With room for 335 frames only 334 are written, so the spare frame's first double, out[668],
    // keeps its 7.
    EXPECT_EQ(sigkit::resample_interleaved(x.data(), 500, 2, 48000, 32000, ResampleQuality::medium, out.data(),
                                           frames + 1, &written),
              Status::ok);
    EXPECT_EQ(written, frames);
    EXPECT_EQ(out[2 * frames], 7.0);
    // The capacity is exactly enough from here on, so the null pointer is the one reason left for
    // each refusal.
    EXPECT_EQ(sigkit::resample_interleaved(x.data(), 500, 2, 48000, 32000, ResampleQuality::medium, out.data(),
                                           frames, nullptr),
              Status::missing_argument);
    EXPECT_EQ(sigkit::resample_interleaved(nullptr, 500, 2, 48000, 32000, ResampleQuality::medium, out.data(), frames,
                                           &written),
              Status::missing_argument);
    EXPECT_EQ(sigkit::resample_interleaved(x.data(), 500, 2, 48000, 32000, ResampleQuality::medium, nullptr, frames,
                                           &written),
              Status::missing_argument);
}

}  // namespace
