#include "sigkit/analysis/loudness.hpp"

#include <gtest/gtest.h>

#ifdef SIGKIT_TEST_EBUR128
#include <ebur128.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/failing_input.hpp"
#include "tests/support/memory_limit.hpp"

namespace {

using sigkit::Loudness;
using sigkit::LoudnessMeter;
using sigkit::Status;

constexpr double pi = 3.14159265358979323846;

// A stereo (or wider) programme built from pieces: each piece is `seconds`
// of a sine at `frequency` with peak level `dbfs` in every channel.
struct Piece {
    double seconds;
    double dbfs;
};

std::vector<double> sine_pieces(int32_t rate, int32_t channels, const std::vector<Piece>& pieces,
                                double frequency = 1000.0) {
    std::vector<double> out;
    int64_t n = 0;
    for (const Piece& piece : pieces) {
        const double amplitude = std::pow(10.0, piece.dbfs / 20.0);
        const int64_t frames = static_cast<int64_t>(std::llround(piece.seconds * rate));
        for (int64_t i = 0; i < frames; ++i, ++n) {
            const double x = amplitude * std::sin(2.0 * pi * frequency * static_cast<double>(n) / rate);
            for (int32_t c = 0; c < channels; ++c) out.push_back(x);
        }
    }
    return out;
}

Loudness measure(const std::vector<double>& frames, int32_t rate, int32_t channels) {
    LoudnessMeter meter;
    EXPECT_EQ(meter.create(rate, channels), Status::ok);
    EXPECT_EQ(meter.add(frames.data(), static_cast<int64_t>(frames.size()) / channels), Status::ok);
    Loudness result{};
    EXPECT_EQ(meter.result(&result), Status::ok);
    return result;
}

TEST(Loudness, KWeightingAt48kHzIsThePublishedFilter) {
    sigkit::Biquad shelf{}, high_pass{};
    ASSERT_EQ(sigkit::k_weighting(48000, &shelf, &high_pass), Status::ok);
    // The coefficients published for 48 kHz, to their 14 decimals.
    EXPECT_NEAR(shelf.b0, 1.53512485958697, 1e-13);
    EXPECT_NEAR(shelf.b1, -2.69169618940638, 1e-13);
    EXPECT_NEAR(shelf.b2, 1.19839281085285, 1e-13);
    EXPECT_NEAR(shelf.a1, -1.69065929318241, 1e-13);
    EXPECT_NEAR(shelf.a2, 0.73248077421585, 1e-13);
    EXPECT_EQ(high_pass.b0, 1.0);
    EXPECT_EQ(high_pass.b1, -2.0);
    EXPECT_EQ(high_pass.b2, 1.0);
    EXPECT_NEAR(high_pass.a1, -1.99004745483398, 1e-13);
    EXPECT_NEAR(high_pass.a2, 0.99007225036621, 1e-13);

    // At other rates the filter keeps its shape: the response at 100 Hz,
    // 1 kHz and 10 kHz is within 0.05 dB of the 48 kHz one (the bilinear
    // transform matches each section exactly only at its centre).
    const auto gain_db = [](int32_t rate, double frequency) {
        sigkit::Biquad s{}, h{};
        EXPECT_EQ(sigkit::k_weighting(rate, &s, &h), Status::ok);
        const double w = 2.0 * pi * frequency / rate;
        const auto response = [w](const sigkit::Biquad& q) {
            const double cr = q.b0 + q.b1 * std::cos(w) + q.b2 * std::cos(2 * w);
            const double ci = -q.b1 * std::sin(w) - q.b2 * std::sin(2 * w);
            const double dr = 1.0 + q.a1 * std::cos(w) + q.a2 * std::cos(2 * w);
            const double di = -q.a1 * std::sin(w) - q.a2 * std::sin(2 * w);
            return (cr * cr + ci * ci) / (dr * dr + di * di);
        };
        return 10.0 * std::log10(response(s) * response(h));
    };
    for (double frequency : {100.0, 1000.0, 10000.0}) {
        for (int32_t rate : {44100, 96000, 192000}) {
            EXPECT_NEAR(gain_db(rate, frequency), gain_db(48000, frequency), 0.05)
                << rate << " Hz at " << frequency;
        }
    }
    EXPECT_EQ(sigkit::k_weighting(sigkit::loudness_min_rate - 1, &shelf, &high_pass), Status::invalid_rate);
}

// EBU Tech 3341, the integrated-loudness cases defined by formula (1 kHz
// sines), each expected at -23.0 LUFS (case 2: -33.0) within 0.1 LU. They
// hold at every rate: 11025 Hz (uneven 100 ms segments) too.
TEST(Loudness, Tech3341IntegratedCases) {
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        double expected;
    };
    const std::vector<Case> cases = {
        {"1", {{20, -23}}, -23.0},
        {"2", {{20, -33}}, -33.0},
        {"3", {{10, -36}, {60, -23}, {10, -36}}, -23.0},
        {"4", {{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}, -23.0},
        {"5", {{20, -26}, {20.1, -20}, {20, -26}}, -23.0},
    };
    for (int32_t rate : {48000, 11025}) {
        for (const Case& c : cases) {
            const Loudness r = measure(sine_pieces(rate, 2, c.pieces), rate, 2);
            EXPECT_NEAR(r.integrated_lufs, c.expected, 0.1) << "case " << c.name << " at " << rate;
        }
    }

    // Case 6: five channels L R C Ls Rs at -28, -28, -24, -30, -30 dBFS.
    const int32_t rate = 48000;
    const double levels[5] = {-28, -28, -24, -30, -30};
    std::vector<double> frames;
    for (int64_t i = 0; i < 20 * rate; ++i) {
        const double s = std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / rate);
        for (double level : levels) frames.push_back(std::pow(10.0, level / 20.0) * s);
    }
    EXPECT_NEAR(measure(frames, rate, 5).integrated_lufs, -23.0, 0.1);
}

// EBU Tech 3342, the loudness-range cases defined by formula: stereo 1 kHz
// sines at successive levels, 20 s each; expected within 1 LU.
TEST(Loudness, Tech3342RangeCases) {
    struct Case {
        std::vector<Piece> pieces;
        double expected;
    };
    const std::vector<Case> cases = {
        {{{20, -20}, {20, -30}}, 10.0},
        {{{20, -20}, {20, -15}}, 5.0},
        {{{20, -40}, {20, -20}}, 20.0},
        {{{20, -50}, {20, -35}, {20, -20}, {20, -35}, {20, -50}}, 15.0},
    };
    for (int32_t rate : {48000, 44100}) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Loudness r = measure(sine_pieces(rate, 2, cases[i].pieces), rate, 2);
            EXPECT_NEAR(r.range_lu, cases[i].expected, 1.0) << "case " << i + 1 << " at " << rate;
        }
    }
}

// EBU Tech 3341's true-peak sines at 48 kHz: at a quarter of the rate with
// the sample grid on the peaks and shifted 45 degrees against them, at a
// sixth shifted 60 degrees and at an eighth shifted 67.5 degrees (the
// samples of the shifted ones alone miss by up to 3 dB), expected at the
// sine's own peak (-6.02 dBTP at 0.5, +3.0 at 1.41) within +0.2 / -0.4 dB.
// Each also meets the interpolator's own promise, within 0.02 dB, as do
// sines at 3/8 and 1/16 of the rate.
//
// The sines fade in and out over 10 ms (raised cosine), as a steady tone
// does: a sine switched on from silence at a non-zero sample is a step,
// and the band-limited signal through those samples really does rise above
// the sine's amplitude after it (by about 0.4 dB at a sixth and 0.7 dB at an
// eighth of the rate, with these phases; libebur128 reads those too).
TEST(Loudness, Tech3341TruePeakSines) {
    struct Case {
        double fraction;  // of the rate
        double phase_degrees;
        double amplitude;
        bool published;
    };
    const Case cases[] = {{0.25, 0.0, 0.5, true},        {0.25, 45.0, 0.5, true},      {1.0 / 6.0, 60.0, 0.5, true},
                          {1.0 / 8.0, 67.5, 0.5, true},  {0.25, 45.0, 1.41, true},     {3.0 / 8.0, 22.5, 0.5, false},
                          {1.0 / 16.0, 78.75, 0.9, false}};
    const int32_t rate = 48000;
    const int64_t fade = rate / 100;
    for (const Case& c : cases) {
        std::vector<double> frames;
        for (int64_t i = 0; i < rate; ++i) {
            const int64_t edge = std::min(i, rate - 1 - i);
            const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(pi * static_cast<double>(edge) / fade);
            const double x = gain * c.amplitude *
                             std::sin(2.0 * pi * c.fraction * static_cast<double>(i) + c.phase_degrees * pi / 180.0);
            frames.push_back(x);
            frames.push_back(x);
        }
        const Loudness r = measure(frames, rate, 2);
        const double expected = 20.0 * std::log10(c.amplitude);
        if (c.published) {
            EXPECT_LE(r.true_peak_dbtp, expected + 0.2) << c.fraction << " " << c.phase_degrees;
            EXPECT_GE(r.true_peak_dbtp, expected - 0.4) << c.fraction << " " << c.phase_degrees;
        }
        EXPECT_NEAR(r.true_peak_dbtp, expected, 0.02) << c.fraction << " " << c.phase_degrees;
        EXPECT_GE(r.true_peak, r.sample_peak);
    }
}

// A programme-like test signal: noise shaped by a slowly varying envelope
// (phrases, pauses, swells), a few partials of a changing pitch, different
// in every channel.
std::vector<double> programme(int32_t rate, int32_t channels, double seconds, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const int64_t n = static_cast<int64_t>(seconds * rate);
    std::vector<double> out(static_cast<std::size_t>(n * channels));
    std::vector<double> low(static_cast<std::size_t>(channels), 0.0);
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double phrase = 0.5 + 0.5 * std::sin(2 * pi * 0.07 * t) * std::sin(2 * pi * 0.31 * t);
        const double syllable = std::fabs(std::sin(2 * pi * 2.3 * t));
        const double pause = std::fmod(t, 7.0) < 1.2 ? 0.02 : 1.0;
        const double pitch = 180.0 + 60.0 * std::sin(2 * pi * 0.2 * t);
        for (int32_t c = 0; c < channels; ++c) {
            low[c] = 0.97 * low[c] + 0.03 * noise(random);
            const double tone = 0.3 * std::sin(2 * pi * pitch * t * (1 + 0.01 * c)) +
                                0.1 * std::sin(2 * pi * 3 * pitch * t) + 0.05 * std::sin(2 * pi * 7.5 * pitch * t);
            const double level = 0.25 * (1.0 + 0.3 * c) / (1.0 + 0.3 * channels);
            out[static_cast<std::size_t>(i * channels + c)] =
                level * pause * phrase * (syllable * tone + 0.4 * noise(random) * 0.2 + 2.0 * low[c]);
        }
    }
    return out;
}

#ifdef SIGKIT_TEST_EBUR128
Loudness peer(const std::vector<double>& frames, int32_t rate, int32_t channels) {
    ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    EXPECT_NE(st, nullptr);
    double weights[sigkit::loudness_max_channels];
    EXPECT_EQ(sigkit::loudness_channel_weights(channels, weights), Status::ok);
    for (int32_t c = 0; c < channels; ++c) {
        const int kind = weights[c] == 0.0 ? EBUR128_UNUSED : weights[c] == 1.0 ? EBUR128_LEFT : EBUR128_LEFT_SURROUND;
        EXPECT_EQ(ebur128_set_channel(st, static_cast<unsigned>(c), kind), EBUR128_SUCCESS);
    }
    EXPECT_EQ(ebur128_add_frames_double(st, frames.data(), frames.size() / static_cast<std::size_t>(channels)),
              EBUR128_SUCCESS);
    Loudness r{};
    EXPECT_EQ(ebur128_loudness_global(st, &r.integrated_lufs), EBUR128_SUCCESS);
    EXPECT_EQ(ebur128_loudness_range(st, &r.range_lu), EBUR128_SUCCESS);
    for (int32_t c = 0; c < channels; ++c) {
        double peak = 0.0;
        EXPECT_EQ(ebur128_true_peak(st, static_cast<unsigned>(c), &peak), EBUR128_SUCCESS);
        r.true_peak = std::max(r.true_peak, peak);
    }
    r.true_peak_dbtp = 20.0 * std::log10(r.true_peak);
    ebur128_destroy(&st);
    return r;
}

// libebur128 as the peer: every channel count at common rates, on
// programme-like signals of 30 s; integrated loudness and range within
// 0.1 LU, true peak within 0.2 dB (the two use different interpolators).
TEST(Loudness, AgreesWithLibebur128) {
    struct Case {
        int32_t rate;
        int32_t channels;
    };
    const Case cases[] = {{48000, 1}, {44100, 2}, {48000, 2}, {22050, 3}, {96000, 4},
                          {32000, 5}, {48000, 6}, {16000, 7}, {44100, 8}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const std::vector<double> frames = programme(c.rate, c.channels, 30.0, seed++);
        const Loudness ours = measure(frames, c.rate, c.channels);
        const Loudness theirs = peer(frames, c.rate, c.channels);
        EXPECT_NEAR(ours.integrated_lufs, theirs.integrated_lufs, 0.1) << c.rate << " Hz, " << c.channels;
        EXPECT_NEAR(ours.range_lu, theirs.range_lu, 0.1) << c.rate << " Hz, " << c.channels;
        EXPECT_NEAR(ours.true_peak_dbtp, theirs.true_peak_dbtp, 0.2) << c.rate << " Hz, " << c.channels;
        EXPECT_GT(ours.range_lu, 1.0);  // the signal does vary
    }
}

#else
TEST(Loudness, AgreesWithLibebur128) {
    GTEST_SKIP() << "libebur128 was not found when this build was configured; install libebur128-dev "
                    "(Debian/Ubuntu) and reconfigure to compare with it";
}
#endif

// The same doubles for every cut into blocks, at a rate whose 100 ms
// segments are uneven.
TEST(Loudness, AnyPartitionGivesTheSameResult) {
    for (int32_t rate : {44100, 11025}) {
        const int32_t channels = 3;
        const std::vector<double> frames = programme(rate, channels, 12.5, 7);
        const int64_t total = static_cast<int64_t>(frames.size()) / channels;
        const Loudness whole = measure(frames, rate, channels);
        std::mt19937 random(3);
        for (int64_t most : {int64_t{1}, int64_t{7}, int64_t{1103}, int64_t{100000}}) {
            LoudnessMeter meter;
            ASSERT_EQ(meter.create(rate, channels), Status::ok);
            std::uniform_int_distribution<int64_t> size(0, most);
            for (int64_t at = 0; at < total;) {
                const int64_t n = std::min(size(random), total - at);
                ASSERT_EQ(meter.add(frames.data() + at * channels, n), Status::ok);
                at += n;
            }
            Loudness parts{};
            ASSERT_EQ(meter.result(&parts), Status::ok);
            EXPECT_EQ(std::memcmp(&parts, &whole, sizeof whole), 0) << rate << " in blocks up to " << most;
        }
    }
}

// The range sorts a copy of the short-term loudness values: when that copy
// cannot be had (here in a child whose address space cannot grow), result
// is out_of_memory and the meter is kept, its result whole once memory is
// there.
TEST(Loudness, ACopyThatCannotBeHadIsOutOfMemory) {
    if (test_support::under_address_sanitizer()) GTEST_SKIP() << "an address-space limit cannot work under AddressSanitizer";
    // 200 s: 2000 short-term values, a copy of more than a page.
    const std::vector<double> x = sine_pieces(8000, 1, {{200, -20}});
    LoudnessMeter meter;
    ASSERT_EQ(meter.create(8000, 1), Status::ok);
    ASSERT_EQ(meter.add(x.data(), static_cast<int64_t>(x.size())), Status::ok);
    Loudness whole{};
    ASSERT_EQ(meter.result(&whole), Status::ok);
    const int code = test_support::run_with_address_space_headroom(std::size_t{64} << 20, [&meter] {
        if (!test_support::limit_address_space(0)) return 4;
        Loudness r{};
        const Status status = meter.result(&r);
        if (status != Status::out_of_memory) return 20 + static_cast<int>(status);
        return 1;
    });
    EXPECT_EQ(code, 1);
    Loudness again{};
    ASSERT_EQ(meter.result(&again), Status::ok);
    EXPECT_EQ(std::memcmp(&again, &whole, sizeof whole), 0);
}

TEST(Loudness, EdgesAndRefusals) {
    // Less than one gating block, and silence: no loudness, no range.
    const Loudness short_one = measure(std::vector<double>(2 * 19000, 0.5), 48000, 2);
    EXPECT_EQ(short_one.integrated_lufs, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(short_one.range_lu, 0.0);
    EXPECT_EQ(short_one.sample_peak, 0.5);
    const Loudness silence = measure(std::vector<double>(48000 * 5, 0.0), 48000, 1);
    EXPECT_EQ(silence.integrated_lufs, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(silence.true_peak_dbtp, -std::numeric_limits<double>::infinity());

    // One impulse at the very end: the interpolated samples past the end
    // count, and the true peak is never below the sample peak.
    std::vector<double> impulse(4800, 0.0);
    impulse.back() = 0.8;
    const Loudness last = measure(impulse, 48000, 1);
    EXPECT_EQ(last.true_peak, 0.8);

    // A NaN makes the loudness and the range NaN; the peaks leave it out:
    // in a complete segment, and in the last one, which the signal ends
    // before it is complete (2 s and 50 ms here, the NaN its last sample).
    for (bool last_segment : {false, true}) {
        SCOPED_TRACE(last_segment ? "in the unfinished last segment" : "in the first segment");
        std::vector<double> with_nan = sine_pieces(48000, 1, {{2, -20}});
        with_nan.resize(with_nan.size() + (last_segment ? 2400 : 0), 0.0);
        (last_segment ? with_nan.back() : with_nan[1000]) = std::numeric_limits<double>::quiet_NaN();
        const Loudness nan_result = measure(with_nan, 48000, 1);
        EXPECT_TRUE(std::isnan(nan_result.integrated_lufs));
        EXPECT_TRUE(std::isnan(nan_result.range_lu));
        EXPECT_NEAR(nan_result.sample_peak, 0.1, 1e-6);
        EXPECT_FALSE(std::isnan(nan_result.true_peak));
    }

    // Refusals leave the meter empty; calls on an empty meter are refused.
    LoudnessMeter meter;
    Loudness r{};
    const double bad_weights[2] = {1.0, -1.0};
    EXPECT_EQ(meter.create(48000, 0), Status::invalid_channel_count);
    EXPECT_EQ(meter.create(48000, 9), Status::invalid_channel_count);
    EXPECT_EQ(meter.create(3000, 2), Status::invalid_rate);
    EXPECT_EQ(meter.create(48000, 2, bad_weights), Status::invalid_argument);
    // The caller's weights: for 1 .. 8 channels only, each finite and 0 or
    // more (0 leaves a channel out).
    const double nine_weights[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        int32_t channels;
        double weights[2];
        Status expected;
    } weighted[] = {
        {2, {-0.0, 0.0}, Status::ok},               {1, {2.5, -1}, Status::ok},
        {0, {1, 1}, Status::invalid_channel_count}, {9, {1, 1}, Status::invalid_channel_count},
        {2, {1, inf}, Status::invalid_argument},    {2, {nan, 1}, Status::invalid_argument},
    };
    // (A refusal empties a meter that was open.)
    for (const auto& c : weighted) {
        SCOPED_TRACE(c.channels);
        const double* w = c.channels == 9 ? nine_weights : c.weights;
        EXPECT_EQ(meter.create(48000, c.channels, w), c.expected);
        EXPECT_EQ(meter.is_open(), c.expected == Status::ok);
    }
    // A channel weighed 0 adds nothing: stereo of (tone, 0) weighed (1, 0)
    // and (0, tone) weighed (0, 1) are the mono tone.
    {
        const std::vector<double> tone = sine_pieces(48000, 1, {{3, -20}});
        std::vector<double> left(2 * tone.size(), 0.0), right(2 * tone.size(), 0.0);
        for (std::size_t i = 0; i < tone.size(); ++i) left[2 * i] = right[2 * i + 1] = tone[i];
        const double only_left[2] = {1.0, 0.0}, only_right[2] = {0.0, 1.0};
        const Loudness mono = measure(tone, 48000, 1);
        for (const auto& [x, w] : {std::pair{&left, only_left}, std::pair{&right, only_right}}) {
            LoudnessMeter weighed;
            ASSERT_EQ(weighed.create(48000, 2, w), Status::ok);
            ASSERT_EQ(weighed.add(x->data(), static_cast<int64_t>(tone.size())), Status::ok);
            Loudness got{};
            ASSERT_EQ(weighed.result(&got), Status::ok);
            EXPECT_EQ(got.integrated_lufs, mono.integrated_lufs);
        }
    }
    EXPECT_FALSE(meter.is_open());
    EXPECT_EQ(meter.add(impulse.data(), 1), Status::invalid_argument);
    EXPECT_EQ(meter.result(&r), Status::invalid_argument);
    ASSERT_EQ(meter.create(48000, 1), Status::ok);
    EXPECT_EQ(meter.add(nullptr, 0), Status::ok);
    EXPECT_EQ(meter.add(nullptr, 1), Status::missing_argument);
    EXPECT_EQ(meter.add(impulse.data(), -1), Status::invalid_frame_count);
    EXPECT_EQ(meter.result(nullptr), Status::missing_argument);

    // Moving hands the state over; reset forgets the signal.
    ASSERT_EQ(meter.add(impulse.data(), static_cast<int64_t>(impulse.size())), Status::ok);
    LoudnessMeter moved(std::move(meter));
    EXPECT_FALSE(meter.is_open());
    EXPECT_EQ(moved.frames(), 4800);
    moved.reset();
    EXPECT_EQ(moved.frames(), 0);
    ASSERT_EQ(moved.result(&r), Status::ok);
    EXPECT_EQ(r.true_peak, 0.0);

    // The one-call form on a record.
    std::vector<double> tone = sine_pieces(48000, 2, {{20, -23}});
    sigkit::MultiSignal signal{48000, 24, 2, static_cast<int64_t>(tone.size() / 2), tone.data()};
    ASSERT_EQ(sigkit::measure_loudness(&signal, &r), Status::ok);
    EXPECT_NEAR(r.integrated_lufs, -23.0, 0.1);
    signal.samples = nullptr;
    EXPECT_EQ(sigkit::measure_loudness(&signal, &r), Status::invalid_signal);
    EXPECT_EQ(sigkit::measure_loudness(&signal, nullptr), Status::missing_argument);
    for (const sigkit::MultiSignal bad : {sigkit::MultiSignal{48000, 24, 0, signal.frame_count, tone.data()},
                                          sigkit::MultiSignal{48000, 24, 2, -1, tone.data()}}) {
        EXPECT_EQ(sigkit::measure_loudness(&bad, &r), Status::invalid_signal)
            << bad.channel_count << " channels, " << bad.frame_count << " frames";
    }
    EXPECT_EQ(sigkit::measure_loudness(nullptr, &r), Status::missing_argument);
}

}  // namespace
