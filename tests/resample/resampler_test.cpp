// The resampler's interface: what it refuses and why, what it reports, the
// equal-rate and gain cases, and the life of a stream (too small an output,
// flush, reset).

#include "sigkit/resample/resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "sigkit/fir/kaiser.hpp"
#include "sigkit/resample/internal/seam.hpp"
#include "sigkit/resample/whole_signal.hpp"
#include "tests/support/exactness_cases.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::FilterDelay;
using sigkit::ResampleQuality;
using sigkit::Status;
using test_support::first_difference;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ResamplerCreate, RefusesWhatItCannotDoAndSaysWhy) {
    const double three[3] = {0.25, 0.5, 0.25};
    const double four[4] = {0.25, 0.5, 0.25, 0.1};
    const double with_nan[3] = {0.25, nan, 0.25};
    const double with_inf[3] = {0.25, 0.5, -inf};
    constexpr FilterDelay aligned = FilterDelay::compensated;
    // Each failure is tried on a resampler that held one: it comes back empty.
    auto held = [] {
        sigkit::Resampler r;
        EXPECT_EQ(r.create(48000, 48000, 1, ResampleQuality::quick, FilterDelay::compensated), Status::ok);
        return r;
    };
    auto preset = [&](int32_t in, int32_t out, int32_t channels, ResampleQuality q,
                      FilterDelay delay = FilterDelay::compensated) {
        sigkit::Resampler r = held();
        const Status s = r.create(in, out, channels, q, delay);
        EXPECT_FALSE(r.is_open());
        return s;
    };
    auto filter_spec = [&](double passband_end, double attenuation, double gain) {
        sigkit::Resampler r = held();
        const sigkit::ResampleFilterSpec s{passband_end, attenuation, gain};
        const Status status = r.create(44100, 48000, 1, &s, aligned);
        EXPECT_FALSE(r.is_open());
        return status;
    };
    auto given = [&](const double* h, int32_t taps) {
        sigkit::Resampler r = held();
        const Status s = r.create(44100, 48000, 1, h, taps, aligned);
        EXPECT_FALSE(r);
        return s;
    };

    EXPECT_EQ(preset(0, 48000, 1, ResampleQuality::high), Status::invalid_rate);
    EXPECT_EQ(preset(44100, -48000, 1, ResampleQuality::high), Status::invalid_rate);
    EXPECT_EQ(preset(44100, 48000, 0, ResampleQuality::high), Status::invalid_channel_count);
    EXPECT_EQ(preset(44100, 48000, 65, ResampleQuality::high), Status::invalid_channel_count);
    EXPECT_EQ(preset(44100, 48000, 1, static_cast<ResampleQuality>(4)), Status::invalid_quality);
    // 1 Hz to 2^22 + 1 Hz: L above 2^22. Refused before anything is allocated.
    EXPECT_EQ(preset(1, 4194305, 1, ResampleQuality::quick), Status::ratio_unsupported);
    EXPECT_EQ(preset(4194305, 1, 1, ResampleQuality::quick), Status::ratio_unsupported);
    // L = 2^22 is a supported ratio, but its filter would need some 360
    // million taps.
    EXPECT_EQ(preset(1, 4194304, 1, ResampleQuality::quick), Status::filter_too_long);
    EXPECT_EQ(preset(44100, 48000, 1, ResampleQuality::quick, static_cast<FilterDelay>(2)), Status::invalid_argument);

    EXPECT_EQ(filter_spec(0.0, 140, 1), Status::invalid_filter_spec);
    EXPECT_EQ(filter_spec(1.0, 140, 1), Status::invalid_filter_spec);
    EXPECT_EQ(filter_spec(nan, 140, 1), Status::invalid_filter_spec);
    EXPECT_EQ(filter_spec(0.9, 19.9, 1), Status::invalid_filter_spec);
    EXPECT_EQ(filter_spec(0.9, 300.1, 1), Status::invalid_filter_spec);
    EXPECT_EQ(filter_spec(0.9, nan, 1), Status::invalid_filter_spec);
    EXPECT_EQ(filter_spec(0.9, 140, inf), Status::invalid_filter_spec);
    EXPECT_EQ(filter_spec(0.9, 140, nan), Status::invalid_filter_spec);
    EXPECT_EQ(filter_spec(0.99999, 140, 1), Status::filter_too_long);
    EXPECT_EQ(filter_spec(0.9, 140, 1e308), Status::non_finite_coefficients);  // the gain times L overflows
    sigkit::Resampler r = held();
    EXPECT_EQ(r.create(44100, 48000, 1, static_cast<const sigkit::ResampleFilterSpec*>(nullptr), aligned),
              Status::missing_argument);
    EXPECT_FALSE(r);

    EXPECT_EQ(given(four, 4), Status::invalid_coefficients);
    EXPECT_EQ(given(three, 0), Status::invalid_coefficients);
    EXPECT_EQ(given(three, -3), Status::invalid_coefficients);
    EXPECT_EQ(given(three, sigkit::resampler_max_taps + 1), Status::invalid_coefficients);
    EXPECT_EQ(given(with_nan, 3), Status::non_finite_coefficients);
    EXPECT_EQ(given(with_inf, 3), Status::non_finite_coefficients);
    EXPECT_EQ(given(nullptr, 3), Status::missing_argument);
}

// The reach the header and the README state for near-equal rates, at its
// edges: one stage at high takes max(L, M) up to 19,925; very_high goes up
// in two stages, to n -> n + 1 Hz for n up to 321,045, but down in one.
TEST(ResamplerCreate, NearEqualRatesReachAsFarAsDocumented) {
    struct Case {
        int32_t in, out;
        ResampleQuality quality;
        Status expected;
    };
    // very_high converts n -> n +- 1 Hz in two stages for every n up to
    // 160,528 and odd n up to 321,057 (odd n halves the wide stage's L or M).
    for (const Case c : {Case{19924, 19925, ResampleQuality::high, Status::ok},
                         Case{19925, 19926, ResampleQuality::high, Status::filter_too_long},
                         Case{44100, 44101, ResampleQuality::very_high, Status::ok},
                         Case{44101, 44100, ResampleQuality::very_high, Status::ok},
                         Case{160529, 160528, ResampleQuality::very_high, Status::ok},
                         Case{160531, 160530, ResampleQuality::very_high, Status::filter_too_long},
                         Case{321057, 321058, ResampleQuality::very_high, Status::ok},
                         Case{321046, 321047, ResampleQuality::very_high, Status::filter_too_long}}) {
        sigkit::Resampler r;
        EXPECT_EQ(r.create(c.in, c.out, 1, c.quality, FilterDelay::compensated), c.expected)
            << c.in << " -> " << c.out << " " << sigkit::resample_quality_name(c.quality);
    }
}

TEST(Status, EveryStatusHasItsOwnMessage) {
    std::vector<std::string> seen;
    for (int s = 0; s <= static_cast<int>(Status::out_of_memory); ++s) {
        const std::string text = sigkit::status_message(static_cast<Status>(s));
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "unknown status");
        for (const std::string& other : seen) EXPECT_NE(text, other);
        seen.push_back(text);
    }
    EXPECT_STREQ(sigkit::status_message(static_cast<Status>(99)), "unknown status");
}

TEST(ResamplerInfo, RatioFilterAndLatency) {
    // The preset's figures in one stage (the preset itself runs in two).
    sigkit::Resampler r;
    const sigkit::ResampleFilterSpec figures = sigkit::resample_quality_spec(ResampleQuality::high);
    ASSERT_EQ(r.create(44100, 48000, 2, &figures, FilterDelay::uncompensated), Status::ok);
    const sigkit::ResamplerInfo info = r.info();
    EXPECT_EQ(info.input_rate, 44100);
    EXPECT_EQ(info.output_rate, 48000);
    EXPECT_EQ(info.channel_count, 2);
    EXPECT_EQ(info.up, 160);
    EXPECT_EQ(info.down, 147);
    EXPECT_EQ(info.tap_count % 2, 1);
    EXPECT_NEAR(info.tap_count / 160.0, 211, 1);  // taps per output, as quality.hpp says
    EXPECT_EQ(info.latency, ((info.tap_count - 1) / 2 + 146) / 147);
    EXPECT_EQ(r.latency(), info.latency);
    EXPECT_EQ(info.delay, FilterDelay::uncompensated);
    // Linear phase: the stored filter is symmetric, its gain L at 0 Hz.
    const double* h = r.coefficients();
    double sum = 0;
    for (int32_t i = 0; i < info.tap_count; ++i) {
        ASSERT_EQ(h[i], h[info.tap_count - 1 - i]) << i;
        sum += h[i];
    }
    EXPECT_NEAR(sum, 160.0, 1e-5);
    // The coefficients, their arrangement in group tables (about as many
    // again) and a history of some hundreds of stereo frames.
    EXPECT_GT(info.state_bytes, int64_t{2} * info.tap_count * 8);
    EXPECT_LT(info.state_bytes, int64_t{3} * info.tap_count * 8);
    EXPECT_EQ(r.state_bytes(), info.state_bytes);
}

// An empty resampler (never made, failed, or moved from) reports zeros and
// refuses every call; a move hands the state over whole.
TEST(ResamplerInfo, AnEmptyResamplerIsAllZerosAndRefusesCalls) {
    auto expect_empty = [](const sigkit::Resampler& r) {
        EXPECT_FALSE(r.is_open());
        EXPECT_FALSE(static_cast<bool>(r));
        const sigkit::ResamplerInfo info = r.info();
        EXPECT_EQ(info.input_rate, 0);
        EXPECT_EQ(info.output_rate, 0);
        EXPECT_EQ(info.channel_count, 0);
        EXPECT_EQ(info.up, 0);
        EXPECT_EQ(info.down, 0);
        EXPECT_EQ(info.tap_count, 0);
        EXPECT_EQ(info.latency, 0);
        EXPECT_EQ(info.delay, FilterDelay::compensated);
        EXPECT_EQ(info.state_bytes, 0);
        EXPECT_EQ(r.latency(), 0);
        EXPECT_EQ(r.state_bytes(), 0);
        EXPECT_EQ(r.coefficients(), nullptr);
        EXPECT_EQ(r.output_frames(10), -1);
        EXPECT_EQ(r.flush_frames(), 0);
    };
    sigkit::Resampler never;
    expect_empty(never);
    const double x[4] = {0.5, 0.25, 0.125, 0.0625};
    double out[16];
    int64_t written = -1;
    EXPECT_EQ(never.process(x, 4, out, 16, &written), Status::invalid_argument);
    EXPECT_EQ(written, 0);
    written = -1;
    EXPECT_EQ(never.flush(out, 16, &written), Status::invalid_argument);
    EXPECT_EQ(written, 0);
    never.reset();
    expect_empty(never);

    sigkit::Resampler made;
    ASSERT_EQ(made.create(8000, 16000, 1, ResampleQuality::quick, FilterDelay::compensated), Status::ok);
    const sigkit::ResamplerInfo before = made.info();
    const double* h = made.coefficients();
    sigkit::Resampler moved(std::move(made));
    expect_empty(made);  // NOLINT(bugprone-use-after-move): a moved-from object is empty
    EXPECT_EQ(moved.coefficients(), h);
    EXPECT_EQ(moved.info().tap_count, before.tap_count);
    sigkit::Resampler assigned;
    assigned = std::move(moved);
    expect_empty(moved);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned.coefficients(), h);
    const int64_t due = assigned.output_frames(4);
    EXPECT_EQ(assigned.process(x, 4, out, 16, &written), Status::ok);
    EXPECT_EQ(written, due);
}

// Equal rates need no filter: every preset stores the single tap 1 (the
// output is the input), explicit requirements their gain.
TEST(Resampler, EqualRatesAreTheIdentityTimesTheGain) {
    const std::vector<double> x = test_support::noise(5000, 3);
    for (ResampleQuality q : {ResampleQuality::quick, ResampleQuality::very_high}) {
        sigkit::Resampler r;
        ASSERT_EQ(r.create(48000, 48000, 1, q, FilterDelay::compensated), Status::ok);
        EXPECT_EQ(r.info().tap_count, 1);
        EXPECT_EQ(r.latency(), 0);
        EXPECT_EQ(first_difference(x, test_support::run_blocks(r, x, test_support::random_partition(5000, 999, 1))),
                  "");
    }
    sigkit::Resampler r;
    const sigkit::ResampleFilterSpec filter_spec{0.5, 100, -0.25};
    ASSERT_EQ(r.create(22050, 22050, 1, &filter_spec, FilterDelay::compensated), Status::ok);
    const std::vector<double> y = test_support::run_blocks(r, x, {5000});
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], -0.25 * x[i]) << i;
}

// A gain that is a power of two scales every coefficient, every product and
// every sum exactly: the output is exactly the preset's, scaled.
TEST(Resampler, SpecifiedGainScalesTheOutput) {
    const std::vector<double> x = test_support::noise(2 * 3000, 4);
    sigkit::Resampler preset, halved;
    const sigkit::ResampleFilterSpec filter_spec = sigkit::resample_quality_spec(ResampleQuality::high);
    ASSERT_EQ(preset.create(48000, 44100, 2, &filter_spec, FilterDelay::compensated), Status::ok);
    const sigkit::ResampleFilterSpec half{filter_spec.passband_end, filter_spec.attenuation_db, 0.5};
    ASSERT_EQ(halved.create(48000, 44100, 2, &half, FilterDelay::compensated), Status::ok);
    const std::vector<double> full = test_support::run_blocks(preset, x, {3000});
    const std::vector<double> y = test_support::run_blocks(halved, x, {3000});
    ASSERT_EQ(full.size(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], 0.5 * full[i]) << i;
}

// A call that fails changes nothing: the same stream carries on as if it
// had not been made.
TEST(ResamplerProcess, FailuresLeaveTheStreamAlone) {
    const std::vector<double> x = test_support::noise(3 * 4000, 5);
    sigkit::Resampler fresh, tried;
    for (sigkit::Resampler* r : {&fresh, &tried}) {
        ASSERT_EQ(r->create(32000, 48000, 3, ResampleQuality::medium, FilterDelay::compensated), Status::ok);
    }
    const std::vector<double> expected = test_support::run_blocks(fresh, x, {2500, 1500});

    std::vector<double> out(3 * 6000, 7.0);
    int64_t written = -1;
    const int64_t needed = tried.output_frames(2500);
    ASSERT_GT(needed, 0);
    EXPECT_EQ(tried.process(x.data(), 2500, out.data(), needed - 1, &written), Status::output_too_small);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(tried.process(x.data(), -1, out.data(), 6000, &written), Status::invalid_frame_count);
    EXPECT_EQ(tried.process(x.data(), int64_t{1} << 41, out.data(), 6000, &written), Status::invalid_frame_count);
    EXPECT_EQ(tried.process(nullptr, 2500, out.data(), 6000, &written), Status::missing_argument);
    EXPECT_EQ(tried.process(x.data(), 2500, nullptr, 6000, &written), Status::missing_argument);
    EXPECT_EQ(tried.process(x.data(), 2500, out.data(), 6000, nullptr), Status::missing_argument);
    EXPECT_EQ(tried.process(nullptr, 0, nullptr, 0, &written), Status::ok);
    EXPECT_EQ(written, 0);
    for (double v : out) ASSERT_EQ(v, 7.0);
    EXPECT_EQ(tried.output_frames(-1), -1);
    // Uncompensated, an output is due before any input; a count of 0 still
    // brings nothing, as the count said.
    sigkit::Resampler early;
    ASSERT_EQ(early.create(44100, 48000, 1, ResampleQuality::high, FilterDelay::uncompensated), Status::ok);
    EXPECT_EQ(early.output_frames(0), 0);
    EXPECT_EQ(early.process(nullptr, 0, nullptr, 0, &written), Status::ok);
    EXPECT_EQ(written, 0);

    EXPECT_EQ(first_difference(expected, test_support::run_blocks(tried, x, {2500, 1500})), "");
}

// After a flush the stream has ended until it is reset; a reset stream
// starts a new signal, exactly as a new resampler would.
TEST(ResamplerProcess, FlushEndsTheStreamAndResetStartsAnother) {
    const std::vector<double> first = test_support::noise(2500, 6), second = test_support::noise(1800, 7);
    sigkit::Resampler r, fresh;
    ASSERT_EQ(r.create(16000, 22050, 1, ResampleQuality::quick, FilterDelay::compensated), Status::ok);
    ASSERT_EQ(fresh.create(16000, 22050, 1, ResampleQuality::quick, FilterDelay::compensated), Status::ok);
    test_support::run_blocks(r, first, {700, 1800});  // ends with a flush
    std::vector<double> out(4000);
    int64_t written = -1;
    EXPECT_EQ(r.process(second.data(), 10, out.data(), 4000, &written), Status::stream_ended);
    EXPECT_EQ(r.flush(out.data(), 4000, &written), Status::stream_ended);
    EXPECT_EQ(r.output_frames(100), 0);
    EXPECT_EQ(r.flush_frames(), 0);

    r.reset();
    EXPECT_EQ(first_difference(test_support::run_blocks(fresh, second, {1800}),
                               test_support::run_blocks(r, second, {1, 2, 1797})),
              "");
    EXPECT_EQ(r.flush(out.data(), 4000, nullptr), Status::missing_argument);
}

// The flush needs room for what it writes, like process.
TEST(ResamplerProcess, FlushIntoTooSmallAnOutput) {
    const std::vector<double> x = test_support::noise(1000, 8);
    sigkit::Resampler r;
    ASSERT_EQ(r.create(8000, 44100, 1, ResampleQuality::high, FilterDelay::compensated), Status::ok);
    std::vector<double> out(10000);
    int64_t written = 0;
    ASSERT_EQ(r.process(x.data(), 1000, out.data(), 10000, &written), Status::ok);
    const int64_t rest = r.flush_frames();
    EXPECT_EQ(written + rest, (1000 * 441 + 79) / 80);
    EXPECT_GT(rest, 0);
    EXPECT_LE(rest, r.latency());
    EXPECT_EQ(r.flush(out.data(), rest - 1, &written), Status::output_too_small);
    EXPECT_EQ(r.flush(out.data(), rest, &written), Status::ok);
    EXPECT_EQ(written, rest);
}

// Without compensation, process keeps pace with the input: after n input
// frames it has returned at least ceil(n L / M) frames.
TEST(ResamplerProcess, UncompensatedKeepsPace) {
    for (int32_t out_rate : {48000, 8000, 192000}) {
        SCOPED_TRACE(out_rate);
        sigkit::Resampler r;
        ASSERT_EQ(r.create(44100, out_rate, 1, ResampleQuality::medium, FilterDelay::uncompensated), Status::ok);
        const sigkit::ResamplerInfo info = r.info();
        int64_t in = 0, out = 0;
        for (int64_t n : test_support::random_partition(20000, 500, 3)) {
            const int64_t returned = r.output_frames(n);
            std::vector<double> x(static_cast<std::size_t>(n), 0.25), y(static_cast<std::size_t>(returned));
            int64_t written = 0;
            ASSERT_EQ(r.process(x.data(), n, y.data(), returned, &written), Status::ok);
            in += n;
            out += written;
            ASSERT_GE(out, (in * info.up + info.down - 1) / info.down);
        }
    }
}

}  // namespace

namespace {

// Every pair of the common rates works (here with the quick preset: the
// design is the same for every preset but its length), and L up to 8192
// and beyond: each converts 200 frames of a tone into ceil(200 L / M)
// finite frames.
TEST(ResamplerCreate, EveryPairOfTheCommonRatesAndLargeL) {
    const int32_t rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 384000};
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t from : rates) {
        for (int32_t to : rates) pairs.push_back({from, to});
    }
    pairs.push_back({8191, 8192});   // L = 8192
    pairs.push_back({8192, 8191});   // M = 8192
    pairs.push_back({10007, 10009});  // L = 10009, both prime
    std::vector<double> x(200);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.05 * static_cast<double>(n));
    for (const auto& [from, to] : pairs) {
        SCOPED_TRACE(testing::Message() << from << " Hz -> " << to << " Hz");
        const int64_t frames = sigkit::resampled_frame_count(200, from, to);
        std::vector<double> y(static_cast<std::size_t>(frames));
        int64_t written = 0;
        ASSERT_EQ(sigkit::resample_interleaved(x.data(), 200, 1, from, to, ResampleQuality::quick, y.data(), frames,
                                               &written),
                  Status::ok);
        ASSERT_EQ(written, frames);
        for (double v : y) ASSERT_TRUE(std::isfinite(v));
    }
}

// The designed coefficients are the windowed sinc rounded once: against a
// long double evaluation of sin(2 pi fc d) / (pi d) * w[n] * L, each within
// one unit in the last place (plus what the long double phase itself may
// be off by, which shows only next to the zeros of the sinc).
TEST(PresetDesign, CoefficientsAreTheWindowedSincRoundedOnce) {
    sigkit::Resampler r;
    ASSERT_EQ(r.create(44100, 48000, 1, ResampleQuality::quick, FilterDelay::compensated), Status::ok);
    const sigkit::ResamplerInfo info = r.info();
    const double* h = r.coefficients();
    const int32_t order = info.tap_count - 1, half = order / 2;
    const double nyquist = 0.5 / 160, cutoff = (0.91 * nyquist + nyquist) * 0.5;
    std::vector<double> w(static_cast<std::size_t>(info.tap_count));
    sigkit::kaiser_window(info.tap_count, sigkit::kaiser_beta(60.0 + sigkit::internal::shape_margin_db), w.data());
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int32_t n = 0; n <= order; ++n) {
        const long double d = n - half;
        // cutoff * d to within 2^-64 of a cycle: the cut-off split into a
        // float and the rest makes two exact products.
        const double cutoff_high = static_cast<float>(cutoff), cutoff_low = cutoff - cutoff_high;
        long double cycles = static_cast<long double>(cutoff_high) * d;
        cycles -= std::floor(cycles);
        cycles += static_cast<long double>(cutoff_low) * d;
        const long double ideal = d == 0 ? 2.0L * cutoff : std::sin(2 * pi * cycles) / (pi * d);
        const double expected = static_cast<double>(ideal * w[n] * 160.0L);
        const double phase_slack = d == 0 ? 0.0 : 1e-18 * w[n] * 160.0 / std::fabs(static_cast<double>(pi * d));
        ASSERT_NEAR(h[n], expected, std::fabs(expected) * 0x1p-52 + phase_slack) << n;
    }
}

// The preset's coefficients and the output they give are the same bits on
// every machine: pinned by SHA-256 (little-endian doubles). The design uses
// no C library function whose last bits vary between machines (its sine is
// evaluated in double-double, and so are the FFT's twiddles), and the
// resampling is the definition's arithmetic on every path. The input is exact: x[n] = ((7919 n) mod 2001 - 1000) / 1024.
TEST(PresetDesign, SameBitsOnEveryMachine) {
    std::vector<double> x(3000);
    for (int64_t n = 0; n < 3000; ++n) x[n] = static_cast<double>((7919 * n) % 2001 - 1000) / 1024.0;

    // 44.1 -> 48 kHz runs in one stage: its one filter, and its output.
    sigkit::Resampler r;
    ASSERT_EQ(r.create(44100, 48000, 1, ResampleQuality::high, FilterDelay::compensated), Status::ok);
    ASSERT_EQ(r.stage_count(), 1);
    const sigkit::ResamplerInfo info = r.info();
    EXPECT_EQ(info.tap_count, 33683);
    EXPECT_EQ(test_support::sha256_of_doubles(r.coefficients(), info.tap_count),
              "0b3f0eb17bfc59d461e61a8731b0d75819564574f7dfdb9bec41af60c5e93f65");
    const std::vector<double> y = test_support::run_blocks(r, x, {1000, 2000});
    ASSERT_EQ(y.size(), 3266u);
    EXPECT_EQ(test_support::sha256_of_doubles(y.data(), y.size()),
              "5ac50e3917313bc1a20ce265449871ff7120d50abf4041c059fd2c256cba44f7");

    // 8 -> 44.1 kHz runs in two stages, the steep one by FFT convolution
    // (the library's own FFT and twiddles).
    sigkit::Resampler staged;
    ASSERT_EQ(staged.create(8000, 44100, 1, ResampleQuality::high, FilterDelay::compensated), Status::ok);
    ASSERT_EQ(staged.stage_count(), 2);
    const std::vector<double> z = test_support::run_blocks(staged, x, {1000, 2000});
    ASSERT_EQ(z.size(), 16538u);
    EXPECT_EQ(test_support::sha256_of_doubles(z.data(), z.size()), "7770aa683d352358e2fe3902de45371c56b44d27949a521062c24e8548e975fd");
}

// A stream in threads gives the same doubles as in one, for every count
// and every cut into blocks: one stage, two with the FFT stage first or
// last, two of direct sums, both delays, an infinity and a NaN among the
// samples. Counts outside 1 .. 64 and an empty object are refused.
// A call whose output passes 8 MiB writes it with streaming stores, where
// the build has them: the same doubles as short blocks, whichever kind of
// stage writes the output (groups, phase runs, the FFT going up or down),
// for one to three channels, into an array 16-byte aligned or not, with an
// infinity and a NaN among the samples; and so does the whole-signal call
// in threads.
TEST(ResamplerLargeCalls, GiveTheDoublesOfShortBlocks) {
    struct Case {
        const char* name;
        int32_t from, to, channels;
        ResampleQuality quality;
        std::vector<double> h;  // empty: the preset
    };
    std::vector<double> by_two(39);
    for (int32_t m = 0; m < 39; ++m) by_two[m] = std::sin(0.3 * (m + 1)) / (m + 1);
    const Case cases[] = {
        {"groups, stereo", 44100, 48000, 2, ResampleQuality::high, {}},
        {"groups, mono", 44100, 48000, 1, ResampleQuality::medium, {}},
        {"groups, 3 channels", 44100, 48000, 3, ResampleQuality::quick, {}},
        {"FFT up, stereo", 48000, 96000, 2, ResampleQuality::high, {}},
        {"FFT up, mono", 48000, 96000, 1, ResampleQuality::high, {}},
        {"FFT down, stereo", 96000, 48000, 2, ResampleQuality::high, {}},
        {"FFT down, mono", 96000, 48000, 1, ResampleQuality::high, {}},
        {"phase runs, stereo", 48000, 24000, 2, ResampleQuality::high, by_two},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sigkit::Resampler r;
        if (c.h.empty()) {
            ASSERT_EQ(r.create(c.from, c.to, c.channels, c.quality, FilterDelay::compensated), Status::ok);
        } else {
            ASSERT_EQ(r.create(c.from, c.to, c.channels, c.h.data(), static_cast<int32_t>(c.h.size()),
                               FilterDelay::compensated),
                      Status::ok);
            ASSERT_TRUE(sigkit::internal::resampler_uses_phase_runs(r));
        }
        // Just over 2^20 output doubles.
        const int64_t frames = (int64_t{1} << 20) / c.channels * c.from / c.to + 4000;
        std::vector<double> x = test_support::noise(static_cast<std::size_t>(frames * c.channels), 31);
        x[static_cast<std::size_t>(1000 * c.channels)] = inf;
        x[static_cast<std::size_t>((frames - 5000) * c.channels + c.channels - 1)] = nan;
        const std::vector<double> expected =
            test_support::run_blocks(r, x, test_support::random_partition(frames, 4096, 5));
        ASSERT_GE(expected.size(), std::size_t{1} << 20);
        for (int64_t misalign : {0, 1}) {
            r.reset();
            std::vector<double> room(expected.size() + 1, -1.0);
            double* out = room.data() + misalign;
            const int64_t capacity = static_cast<int64_t>(expected.size()) / c.channels;
            int64_t processed = 0, flushed = 0;
            ASSERT_EQ(r.process(x.data(), frames, out, capacity, &processed), Status::ok);
            ASSERT_EQ(r.flush(out + processed * c.channels, capacity - processed, &flushed), Status::ok);
            ASSERT_EQ(processed + flushed, capacity);
            EXPECT_EQ(first_difference(expected, std::vector<double>(out, out + expected.size())), "")
                << "one call, misaligned by " << misalign;
        }
        if (c.h.empty()) {
            std::vector<double> whole(expected.size());
            int64_t written = 0;
            ASSERT_EQ(sigkit::resample_interleaved(x.data(), frames, c.channels, c.from, c.to, c.quality,
                                                   whole.data(), static_cast<int64_t>(whole.size()) / c.channels,
                                                   &written, 3),
                      Status::ok);
            EXPECT_EQ(first_difference(expected, whole), "") << "whole signal in 3 threads";
        }
    }
}

TEST(ResamplerThreads, EveryCountAndPartitionGivesTheSameDoubles) {
    struct Case {
        int32_t from, to;
        ResampleQuality quality;
        int64_t frames;
    };
    const Case cases[] = {
        {44100, 48000, ResampleQuality::high, 120000},
        {8000, 44100, ResampleQuality::high, 40000},
        {96000, 44100, ResampleQuality::very_high, 200000},
        {48000, 16000, ResampleQuality::medium, 150000},
    };
    for (const Case& c : cases) {
        for (FilterDelay delay : {FilterDelay::compensated, FilterDelay::uncompensated}) {
            SCOPED_TRACE(testing::Message() << c.from << " Hz -> " << c.to << " Hz, "
                                            << (delay == FilterDelay::compensated ? "compensated" : "uncompensated"));
            std::vector<double> x = test_support::noise(static_cast<std::size_t>(2 * c.frames), 29);
            x[2 * 700] = std::numeric_limits<double>::infinity();
            x[2 * (c.frames - 900) + 1] = std::numeric_limits<double>::quiet_NaN();
            sigkit::Resampler r;
            ASSERT_EQ(r.create(c.from, c.to, 2, c.quality, delay), Status::ok);
            EXPECT_EQ(r.threads(), 1);
            const std::vector<double> expected = test_support::run_blocks(r, x, {c.frames});
            for (int32_t threads : {2, 3, 7}) {
                ASSERT_EQ(r.set_threads(threads), Status::ok);
                EXPECT_EQ(r.threads(), threads);
                r.reset();
                EXPECT_EQ(first_difference(expected, test_support::run_blocks(r, x, {c.frames})), "")
                    << threads << " threads, one block";
                r.reset();
                const std::vector<int64_t> blocks =
                    test_support::random_partition(c.frames, 65536, static_cast<unsigned>(threads));
                EXPECT_EQ(first_difference(expected, test_support::run_blocks(r, x, blocks)), "")
                    << threads << " threads, random blocks";
            }
        }
    }
    sigkit::Resampler r;
    EXPECT_EQ(r.set_threads(2), Status::invalid_argument);
    EXPECT_EQ(r.threads(), 0);
    ASSERT_EQ(r.create(44100, 48000, 1, ResampleQuality::quick, FilterDelay::compensated), Status::ok);
    EXPECT_EQ(r.set_threads(0), Status::invalid_argument);
    EXPECT_EQ(r.set_threads(sigkit::resampler_max_threads + 1), Status::invalid_argument);
    EXPECT_EQ(r.threads(), 1);
}

}  // namespace
