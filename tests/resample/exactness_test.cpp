// The resampler on every code path this CPU has, against the plain loop of
// its definition, bit for bit; and every block partition against the whole
// signal.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sigkit/resample/internal/seam.hpp"
#include "sigkit/resample/resampler.hpp"
#include "sigkit/resample/whole_signal.hpp"
#include "tests/support/exactness_cases.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::KernelPath;
using test_support::first_difference;

// An odd-length filter of random values, for ratios whose designed filters
// would make the plain loop too slow to run.
std::vector<double> random_filter(int32_t taps, unsigned seed) {
    std::vector<double> h = test_support::noise(static_cast<std::size_t>(taps), seed);
    for (double& v : h) v *= 0.25;
    return h;
}

// A preset's one-stage filter for the ratio up / down (its figures as an
// explicit design: the filter a preset uses wherever it runs in one stage).
std::vector<double> preset_filter(sigkit::ResampleQuality quality, int32_t up, int32_t down) {
    sigkit::Resampler r;
    const sigkit::ResampleFilterSpec figures = sigkit::resample_quality_spec(quality);
    EXPECT_EQ(r.create(down, up, 1, &figures, sigkit::FilterDelay::compensated), sigkit::Status::ok);
    return std::vector<double>(r.coefficients(), r.coefficients() + r.info().tap_count);
}

std::vector<double> channel_of(const std::vector<double>& frames, int32_t channels, int32_t c) {
    std::vector<double> x(frames.size() / channels);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = frames[i * channels + c];
    return x;
}

std::vector<double> definition(const std::vector<double>& x, const std::vector<double>& h, int64_t up, int64_t down) {
    const auto n = static_cast<int64_t>(x.size());
    std::vector<double> y(static_cast<std::size_t>((n * up + down - 1) / down));
    sigkit::internal::resample_definition(x.data(), n, h.data(), static_cast<int32_t>(h.size()), up, down, y.data());
    return y;
}

// The definition's outputs for one case, computed once and shared by the
// paths (the plain loop is most of these tests' time).
const std::vector<double>& remembered(const std::string& key, const std::function<std::vector<double>()>& make) {
    static std::map<std::string, std::vector<double>> results;
    auto found = results.find(key);
    if (found == results.end()) found = results.emplace(key, make()).first;
    return found->second;
}

// The resampler with the caller's filter `h` on `path`, run over the blocks.
std::vector<double> resampled(KernelPath path, const std::vector<double>& h, int32_t up, int32_t down,
                              int32_t channels, const std::vector<double>& frames, const std::vector<int64_t>& blocks,
                              sigkit::FilterDelay delay = sigkit::FilterDelay::compensated) {
    sigkit::Resampler r;
    EXPECT_EQ(r.create(down, up, channels, h.data(), static_cast<int32_t>(h.size()), delay), sigkit::Status::ok);
    if (!r) return {};
    sigkit::internal::resampler_use_path(r, path);
    return test_support::run_blocks(r, frames, blocks);
}

class ResamplerOnPath : public test_support::OnEveryPath {};

struct Ratio {
    const char* name;
    int32_t up, down;
    std::vector<double> h;
    bool grouped = true;  ///< whether the group kernels take it, rather than the plain polyphase bank
};

// The ratios of the table: the common rate pairs with their preset
// filters, integer ratios both ways, ratios whose L is not a multiple of 8,
// an L far larger than the taps per phase, ratios whose lanes spread too far
// for the group kernels (with one phase and with several), one whose group
// tables would pass their limit, and the identity.
const std::vector<Ratio>& ratios() {
    using Q = sigkit::ResampleQuality;
    static const std::vector<Ratio> table = {
        {"44.1 kHz -> 48 kHz, quick", 160, 147, preset_filter(Q::quick, 160, 147)},
        {"48 kHz -> 44.1 kHz, high", 147, 160, preset_filter(Q::high, 147, 160)},
        {"96 kHz -> 44.1 kHz, quick", 147, 320, preset_filter(Q::quick, 147, 320)},
        {"8 kHz -> 44.1 kHz, medium", 441, 80, preset_filter(Q::medium, 441, 80)},
        {"up 2, very high", 2, 1, preset_filter(Q::very_high, 2, 1)},
        {"down 2, high", 1, 2, preset_filter(Q::high, 1, 2)},
        {"3 / 2, medium", 3, 2, preset_filter(Q::medium, 3, 2)},
        {"2 / 3, quick", 2, 3, preset_filter(Q::quick, 2, 3)},
        {"9 / 7, quick", 9, 7, preset_filter(Q::quick, 9, 7)},
        {"down 24, the programs' filter", 1, 24, test_support::resampling_lowpass()},
        {"up 24, the programs' filter", 24, 1, test_support::resampling_lowpass()},
        {"11025 Hz -> 384 kHz, 3 L + 1 random taps", 5120, 147, random_filter(3 * 5120 + 1, 1)},
        {"up 7, one tap", 7, 1, {0.5}},
        {"up 13, five taps", 13, 3, {0.1, -0.2, 0.7, 0.3, -0.05}},
        {"down 1000, 31 taps", 1, 1000, random_filter(31, 2), false},
        {"3 / 100, 31 taps", 3, 100, random_filter(31, 3), false},
        {"up 8191 / 8192, 3 taps", 8191, 8192, {0.25, 0.5, 0.25}},
        {"4194303 / 4194304, 3 taps", 4194303, 4194304, {0.25, 0.5, 0.25}, false},
        {"equal rates, 5 taps", 1, 1, {0.1, 0.2, 0.4, 0.2, 0.1}},
    };
    return table;
}

// Signals: empty, one frame, a few, shorter than the filter, and longer
// than several of the resampler's pieces for the short filters.
std::vector<int64_t> lengths_for(const Ratio& ratio) {
    const auto taps = static_cast<int64_t>(ratio.h.size());
    std::vector<int64_t> lengths = {0, 1, 2, 7, 150};
    // Keep the plain loop's work (outputs x taps) to about 1e7 terms.
    const int64_t affordable = 10000000 / taps * ratio.down / ratio.up;
    if (affordable >= 2000) lengths.push_back(std::min<int64_t>(affordable, 40000));
    return lengths;
}

TEST_P(ResamplerOnPath, GivesTheDefinitionsDoublesForATableOfRatios) {
    for (const Ratio& ratio : ratios()) {
        {
            sigkit::Resampler r;
            ASSERT_EQ(r.create(ratio.down, ratio.up, 1, ratio.h.data(), static_cast<int32_t>(ratio.h.size()),
                               sigkit::FilterDelay::compensated),
                      sigkit::Status::ok);
            EXPECT_EQ(sigkit::internal::resampler_uses_groups(r), ratio.grouped) << ratio.name;
        }
        for (int64_t frames : lengths_for(ratio)) {
            for (int32_t channels : {1, 3}) {
                if (channels == 3 && frames > 200) continue;
                SCOPED_TRACE(testing::Message() << ratio.name << ", " << frames << " frames, " << channels
                                                << " channels");
                const std::vector<double> x = test_support::noise(static_cast<std::size_t>(frames * channels), 7);
                // Mono in a few blocks of random sizes, three channels in one.
                const std::vector<int64_t> blocks =
                    channels == 1 && frames > 1 ? test_support::random_partition(frames, std::max<int64_t>(1, frames / 3), 5)
                                                : std::vector<int64_t>{frames};
                const std::vector<double> y =
                    resampled(GetParam(), ratio.h, ratio.up, ratio.down, channels, x, blocks);
                for (int32_t c = 0; c < channels; ++c) {
                    const std::string key = std::string(ratio.name) + "/" + std::to_string(frames) + "/" +
                                            std::to_string(channels) + "/" + std::to_string(c);
                    const std::vector<double>& expected = remembered(key, [&] {
                        return definition(channel_of(x, channels, c), ratio.h, ratio.up, ratio.down);
                    });
                    EXPECT_EQ(first_difference(expected, channel_of(y, channels, c)), "") << "channel " << c;
                }
            }
        }
    }
}

// Every partition of a signal into blocks (random sizes up to 65,536 frames,
// random sizes up to 100, single frames) gives the one-block output, for
// the common conversions with their presets, many channels, and the
// programs' filter both ways.
TEST_P(ResamplerOnPath, EveryBlockPartitionGivesTheWholeSignalsDoubles) {
    // The plain loop of the definition takes every tap of every output: on
    // these signals, minutes. The table test above runs it over blocks.
    if (GetParam() == KernelPath::reference) GTEST_SKIP() << "too slow for signals this long";
    using Q = sigkit::ResampleQuality;
    struct Case {
        const char* name;
        int32_t up, down, channels;
        std::vector<double> h;
        int64_t frames;
    };
    const std::vector<Case> cases = {
        {"44.1 kHz -> 48 kHz, high, stereo", 160, 147, 2, preset_filter(Q::high, 160, 147), 200000},
        {"48 kHz -> 44.1 kHz, very high, mono", 147, 160, 1, preset_filter(Q::very_high, 147, 160), 150000},
        {"8 kHz -> 44.1 kHz, quick, three channels", 441, 80, 3, preset_filter(Q::quick, 441, 80), 40000},
        {"96 kHz -> 44.1 kHz, medium, 64 channels", 147, 320, 64, preset_filter(Q::medium, 147, 320), 5000},
        {"down 24, the programs' filter", 1, 24, 1, test_support::resampling_lowpass(), 100000},
        {"up 24, the programs' filter", 24, 1, 1, test_support::resampling_lowpass(), 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> x = test_support::noise(static_cast<std::size_t>(c.frames * c.channels), 3);
        const std::vector<double> whole = resampled(GetParam(), c.h, c.up, c.down, c.channels, x, {c.frames});
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "blocks up to 65536, seed " << seed);
            EXPECT_EQ(first_difference(whole, resampled(GetParam(), c.h, c.up, c.down, c.channels, x,
                                                        test_support::random_partition(c.frames, 65536, seed))),
                      "");
        }
        {
            SCOPED_TRACE("blocks up to 100");
            EXPECT_EQ(first_difference(whole, resampled(GetParam(), c.h, c.up, c.down, c.channels, x,
                                                        test_support::random_partition(c.frames, 100, 3))),
                      "");
        }
        // Single frames, on the first 3000 frames.
        const std::vector<double> start(x.begin(), x.begin() + 3000 * c.channels);
        SCOPED_TRACE("single frames");
        EXPECT_EQ(first_difference(resampled(GetParam(), c.h, c.up, c.down, c.channels, start, {3000}),
                                   resampled(GetParam(), c.h, c.up, c.down, c.channels, start,
                                             std::vector<int64_t>(3000, 1))),
                  "");
    }
}

// The presets that run in stages (plan.hpp), on every path, against the
// plain loop of the staged definition: each stage's every tap (or the FFT
// stage's frames, the FFT written plainly), the whole signal at once; cut into random blocks (up to 65,536 frames and up to
// 100), mono and three channels, with and without compensation. Without
// it the stream is the same outputs `latency` frames later and keeps pace
// with the input.
TEST_P(ResamplerOnPath, StagedPresetsGiveTheirDefinitionsDoubles) {
    using Q = sigkit::ResampleQuality;
    struct Case {
        const char* name;
        int32_t input_rate, output_rate;
        Q quality;
        int64_t frames;
        int32_t stages;
    };
    // At high and very_high the steep stage is an FFT convolution: first
    // going up, last going down, and alone at 2 / 1 and 1 / 2.
    const Case cases[] = {
        {"8 kHz -> 44.1 kHz, medium", 8000, 44100, Q::medium, 1500, 2},
        {"44.1 kHz -> 8 kHz, quick", 44100, 8000, Q::quick, 12000, 2},
        {"48 kHz -> 16 kHz, high", 48000, 16000, Q::high, 20000, 2},
        {"16 kHz -> 48 kHz, very high", 16000, 48000, Q::very_high, 5000, 2},
        {"8 kHz -> 192 kHz, quick", 8000, 192000, Q::quick, 3000, 2},
        {"96 kHz -> 44.1 kHz, very high", 96000, 44100, Q::very_high, 12000, 2},
        {"96 kHz -> 48 kHz, high", 96000, 48000, Q::high, 9000, 1},
        {"22.05 kHz -> 44.1 kHz, very high", 22050, 44100, Q::very_high, 5000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sigkit::Resampler r;
        ASSERT_EQ(r.create(c.input_rate, c.output_rate, 3, c.quality, sigkit::FilterDelay::compensated),
                  sigkit::Status::ok);
        ASSERT_EQ(r.stage_count(), c.stages);
        sigkit::internal::resampler_use_path(r, GetParam());
        const std::vector<double> x = test_support::noise(static_cast<std::size_t>(3 * c.frames), 21);
        const std::vector<double> whole = test_support::run_blocks(r, x, {c.frames});
        for (int32_t ch = 0; ch < 3; ++ch) {
            const std::string key = std::string(c.name) + "/staged/" + std::to_string(ch);
            const std::vector<double>& expected = remembered(key, [&] {
                const std::vector<double> mono = channel_of(x, 3, ch);
                std::vector<double> y(static_cast<std::size_t>(
                    sigkit::resampled_frame_count(c.frames, c.input_rate, c.output_rate)));
                sigkit::internal::resample_staged_definition(r, mono.data(), c.frames, y.data());
                return y;
            });
            EXPECT_EQ(first_difference(expected, channel_of(whole, 3, ch)), "") << "channel " << ch;
        }
        for (int64_t most : {int64_t{65536}, int64_t{100}}) {
            SCOPED_TRACE(testing::Message() << "blocks up to " << most);
            r.reset();
            EXPECT_EQ(first_difference(whole, test_support::run_blocks(r, x, test_support::random_partition(c.frames, most, 4))),
                      "");
        }

        sigkit::Resampler delayed;
        ASSERT_EQ(delayed.create(c.input_rate, c.output_rate, 3, c.quality, sigkit::FilterDelay::uncompensated),
                  sigkit::Status::ok);
        sigkit::internal::resampler_use_path(delayed, GetParam());
        const int64_t latency = delayed.latency();
        EXPECT_EQ(latency, r.latency());
        std::vector<double> stream;
        int64_t taken = 0;
        for (int64_t n : test_support::random_partition(c.frames, 700, 5)) {
            std::vector<double> y(static_cast<std::size_t>(3 * delayed.output_frames(n)));
            int64_t written = 0;
            ASSERT_EQ(delayed.process(x.data() + 3 * taken, n, y.data(), static_cast<int64_t>(y.size()) / 3, &written),
                      sigkit::Status::ok);
            stream.insert(stream.end(), y.begin(), y.end());
            taken += n;
            ASSERT_GE(static_cast<int64_t>(stream.size()) / 3,
                      sigkit::resampled_frame_count(taken, c.input_rate, c.output_rate));
        }
        std::vector<double> rest(static_cast<std::size_t>(3 * delayed.flush_frames()));
        int64_t written = 0;
        ASSERT_EQ(delayed.flush(rest.data(), static_cast<int64_t>(rest.size()) / 3, &written), sigkit::Status::ok);
        stream.insert(stream.end(), rest.begin(), rest.end());
        ASSERT_EQ(stream.size(), whole.size() + static_cast<std::size_t>(3 * latency));
        EXPECT_EQ(first_difference(whole, std::vector<double>(stream.begin() + 3 * latency, stream.end())), "");
    }
}

// A stream that runs past 2^41 frames moves its indices back by whole
// periods; done here every few blocks, it must change nothing.
TEST_P(ResamplerOnPath, MovingTheIndicesBackChangesNothing) {
    if (GetParam() == KernelPath::reference) GTEST_SKIP() << "the same on every path; the plain loop is slow";
    const std::vector<double> h = preset_filter(sigkit::ResampleQuality::quick, 160, 147);
    const std::vector<double> x = test_support::noise(2 * 40000, 12);
    const std::vector<double> whole = resampled(GetParam(), h, 160, 147, 2, x, {40000});
    sigkit::Resampler r;
    ASSERT_EQ(r.create(147, 160, 2, h.data(), static_cast<int32_t>(h.size()), sigkit::FilterDelay::compensated),
              sigkit::Status::ok);
    sigkit::internal::resampler_use_path(r, GetParam());
    std::vector<double> out;
    int64_t done = 0;
    for (int64_t n : test_support::random_partition(40000, 3000, 6)) {
        std::vector<double> y(static_cast<std::size_t>(2 * r.output_frames(n)));
        int64_t written = 0;
        ASSERT_EQ(r.process(x.data() + 2 * done, n, y.data(), static_cast<int64_t>(y.size()) / 2, &written),
                  sigkit::Status::ok);
        out.insert(out.end(), y.begin(), y.end());
        done += n;
        sigkit::internal::resampler_rebase(r);
    }
    std::vector<double> rest(static_cast<std::size_t>(2 * r.flush_frames()));
    int64_t written = 0;
    ASSERT_EQ(r.flush(rest.data(), static_cast<int64_t>(rest.size()) / 2, &written), sigkit::Status::ok);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(first_difference(whole, out), "");
}

// Without compensation the stream is the same outputs, `latency` frames
// later, after the filter's lead-in: the definition's outputs at k = -latency
// .. -1, which it gives for a signal that starts with zero frames.
TEST_P(ResamplerOnPath, UncompensatedStreamIsTheSameOutputsAfterTheLeadIn) {
    struct Case {
        const char* name;
        int32_t up, down;
        std::vector<double> h;
    };
    const std::vector<Case> cases = {
        {"44.1 kHz -> 48 kHz, quick", 160, 147, preset_filter(sigkit::ResampleQuality::quick, 160, 147)},
        {"down 24, the programs' filter", 1, 24, test_support::resampling_lowpass()},
        {"up 24, the programs' filter", 24, 1, test_support::resampling_lowpass()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t frames = 3000;
        const std::vector<double> x = test_support::noise(frames, 4);
        const std::vector<double> aligned = resampled(GetParam(), c.h, c.up, c.down, 1, x, {frames});
        const std::vector<double> delayed = resampled(GetParam(), c.h, c.up, c.down, 1, x,
                                                      test_support::random_partition(frames, 500, 5),
                                                      sigkit::FilterDelay::uncompensated);
        const int64_t half = (static_cast<int64_t>(c.h.size()) - 1) / 2;
        const int64_t latency = (half + c.down - 1) / c.down;
        ASSERT_EQ(delayed.size(), aligned.size() + latency);
        EXPECT_EQ(first_difference(aligned, std::vector<double>(delayed.begin() + latency, delayed.end())), "");

        // Prepending p M zero frames moves every output by p L.
        const int64_t p = (latency + c.up - 1) / c.up;
        std::vector<double> padded(static_cast<std::size_t>(p * c.down), 0.0);
        padded.insert(padded.end(), x.begin(), x.end());
        const std::vector<double> lead = definition(padded, c.h, c.up, c.down);
        EXPECT_EQ(first_difference(std::vector<double>(lead.begin() + p * c.up - latency, lead.begin() + p * c.up),
                                   std::vector<double>(delayed.begin(), delayed.begin() + latency)),
                  "");
    }
}

// Infinite and NaN inputs reach the outputs whose taps meet them exactly as
// the definition has it, and no others; the awkward values of the engine's
// table go through as well.
TEST_P(ResamplerOnPath, NonFiniteAndAwkwardInputs) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> x = test_support::noise(30000, 6);
    x[100] = inf;
    x[5000] = -inf;
    x[5001] = inf;  // meets -inf in the same outputs: NaN
    x[20000] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> h160 = preset_filter(sigkit::ResampleQuality::quick, 160, 147);
    for (const auto& c : test_support::exactness_cases()) {
        if (c.coefficients != test_support::resampling_lowpass()) continue;  // finite, odd: usable as given
        SCOPED_TRACE(c.name);
        for (int32_t up : {24, 1}) {
            const int32_t down = 25 - up;
            // Interpolating, the first 1200 samples make plenty of outputs.
            const std::vector<double> input(c.input.begin(),
                                            c.input.begin() + std::min<std::size_t>(c.input.size(), up == 1 ? 5000 : 1200));
            const std::vector<double> y = resampled(GetParam(), c.coefficients, up, down, 1, input,
                                                    test_support::random_partition(static_cast<int64_t>(input.size()),
                                                                                   500, 8));
            const std::vector<double>& expected =
                remembered(c.name + "/" + std::to_string(up), [&] { return definition(input, c.coefficients, up, down); });
            EXPECT_EQ(first_difference(expected, y), "") << up << " / " << down;
        }
    }
    SCOPED_TRACE("infinities and a NaN, 160 / 147");
    const std::vector<double> y =
        resampled(GetParam(), h160, 160, 147, 1, x, test_support::random_partition(30000, 9000, 9));
    EXPECT_EQ(first_difference(remembered("non-finite 160/147", [&] { return definition(x, h160, 160, 147); }), y),
              "");
}

// Going down with short filters, whole runs of 8 periods of L outputs go
// through the phase kernels, the outputs around them through the groups or
// one at a time: every output is the definition's, for one to three
// channels, with infinities and a NaN among the inputs, in one block and
// in blocks of random sizes (runs cut by a block's ends included).
TEST_P(ResamplerOnPath, PhaseRunsGiveTheDefinitionsDoubles) {
    if (GetParam() == KernelPath::reference) GTEST_SKIP() << "the plain loop takes no runs";
    struct Case {
        const char* name;
        int32_t up, down;
        std::vector<double> h;
    };
    // The shapes of the presets' wide stages going down: by 2 and 3 with
    // one phase, 2 / 3, and 320 / 441 (44.1 kHz -> 32 kHz).
    const std::vector<Case> cases = {
        {"down 2, 39 taps", 1, 2, random_filter(39, 11)},
        {"down 3, 85 taps", 1, 3, random_filter(85, 12)},
        {"2 / 3, 57 taps", 2, 3, random_filter(57, 13)},
        {"320 / 441, 8585 taps", 320, 441, random_filter(8585, 14)},
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : cases) {
        {
            sigkit::Resampler r;
            ASSERT_EQ(r.create(c.down, c.up, 1, c.h.data(), static_cast<int32_t>(c.h.size()),
                               sigkit::FilterDelay::compensated),
                      sigkit::Status::ok);
            ASSERT_TRUE(sigkit::internal::resampler_uses_phase_runs(r)) << c.name;
        }
        const int64_t frames = 12000;
        for (int32_t channels : {1, 2, 3}) {
            std::vector<double> x = test_support::noise(static_cast<std::size_t>(frames * channels), 21);
            x[100 * channels] = inf;
            x[5000 * channels + channels - 1] = -inf;
            x[5001 * channels + channels - 1] = inf;  // meets -inf in the same outputs: NaN
            x[9000 * channels] = std::numeric_limits<double>::quiet_NaN();
            for (int64_t largest : {frames, int64_t{3000}, int64_t{40}}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " channels, blocks up to " << largest);
                const std::vector<int64_t> blocks = largest == frames
                                                        ? std::vector<int64_t>{frames}
                                                        : test_support::random_partition(frames, largest, 22);
                const std::vector<double> y = resampled(GetParam(), c.h, c.up, c.down, channels, x, blocks);
                for (int32_t ch = 0; ch < channels; ++ch) {
                    const std::string key = std::string("phase runs/") + c.name + "/" + std::to_string(channels) +
                                            "/" + std::to_string(ch);
                    const std::vector<double>& expected = remembered(
                        key, [&] { return definition(channel_of(x, channels, ch), c.h, c.up, c.down); });
                    EXPECT_EQ(first_difference(expected, channel_of(y, channels, ch)), "") << "channel " << ch;
                }
            }
        }
    }
}

// An infinity at any position reaches exactly the outputs the definition
// says, and NaN nowhere else: going up, groups whose inputs are all finite
// skip the check of their sums, so a position just inside a group's oldest
// rows, at a chunk's start, is where a check that looked at too few frames
// would let a NaN through.
TEST_P(ResamplerOnPath, AnInfinityAnywhereReachesWhatTheDefinitionSays) {
    if (GetParam() == KernelPath::reference) GTEST_SKIP() << "the plain loop has no groups";
    const std::vector<double> h = random_filter(31, 31);
    const int32_t up = 3, down = 2;
    const std::vector<double> x = test_support::noise(1600, 32);  // two chunks of the groups
    for (std::size_t at = 0; at < x.size(); ++at) {
        std::vector<double> input = x;
        input[at] = at % 2 == 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        const std::vector<double> y =
            resampled(GetParam(), h, up, down, 1, input, {static_cast<int64_t>(input.size())});
        ASSERT_EQ(first_difference(definition(input, h, up, down), y), "") << "infinity at frame " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ResamplerOnPath,
                         ::testing::Values(KernelPath::reference, KernelPath::portable, KernelPath::avx2,
                                           KernelPath::avx512),
                         test_support::PathName());

// The resampler computes in round-to-nearest whatever the caller's mode,
// and gives the mode back.
TEST(Resampler, RoundingModeOfTheCallerChangesNothing) {
    const std::vector<double> h = preset_filter(sigkit::ResampleQuality::quick, 3, 2);
    const std::vector<double> x = test_support::noise(5000, 10);
    const std::vector<double> nearest =
        resampled(sigkit::default_kernel_path(), h, 3, 2, 1, x, test_support::random_partition(5000, 700, 1));
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::vector<double> y = resampled(sigkit::default_kernel_path(), h, 3, 2, 1, x,
                                                test_support::random_partition(5000, 700, 1));
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(after, mode);
        EXPECT_EQ(first_difference(nearest, y), "");
    }
}

}  // namespace
