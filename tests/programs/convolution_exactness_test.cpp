// convolve_centered on every code path this CPU has, against the plain loop,
// bit for bit; and the whole chain of the programs pinned by SHA-256.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "programs/common/resampling.hpp"
#include "programs/common/sweep.hpp"
#include "tests/support/exactness_cases.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::internal::ConvolutionRoute;
using sigkit::internal::KernelPath;
using sigkit::internal::ZeroSkip;
using test_support::first_difference;
using test_support::output_start;

MonoSignal record(std::vector<double>& samples) {
    return MonoSignal{192000, 16, static_cast<int32_t>(samples.size()), samples.data()};
}

std::vector<double> reference(const std::vector<double>& input, std::vector<double> out, const std::vector<double>& h,
                              int32_t step) {
    std::vector<double> in = input;
    MonoSignal in_signal = record(in), out_signal = record(out);
    sweep::convolve_centered_reference(&in_signal, &out_signal, h.data(), static_cast<int32_t>(h.size()) - 1, step);
    return out;
}

ConvolutionRoute fast(KernelPath path, ZeroSkip zero_skip, const std::vector<double>& input, std::vector<double>& out,
                      const std::vector<double>& h, int32_t step) {
    std::vector<double> in = input;
    MonoSignal in_signal = record(in), out_signal = record(out);
    return sweep::convolve_centered_with(path, zero_skip, &in_signal, &out_signal, h.data(),
                                         static_cast<int32_t>(h.size()) - 1, step);
}

// The first 30,000 samples of the programs' swept sawtooth.
std::vector<double> sweep_start() {
    std::vector<double> full(384000), frequencies(384000);
    MonoSignal signal{192000, 16, 384000, full.data()};
    sweep::generate_sweep(&signal, frequencies.data(), 500.0, 3500.0);
    return std::vector<double>(full.begin(), full.begin() + 30000);
}

class ConvolveCenteredOnPath : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override {
        if (!sigkit::internal::kernel_path_supported(GetParam())) GTEST_SKIP() << "this CPU lacks the path";
    }
};

TEST_P(ConvolveCenteredOnPath, GivesThePlainLoopsDoublesForEveryInputStepAndPolicy) {
    std::vector<test_support::ExactnessCase> cases = test_support::exactness_cases();
    cases.push_back({"the swept sawtooth", sweep_start(), test_support::resampling_lowpass(),
                     test_support::OutputStart::zeros});
    for (const auto& c : cases) {
        for (int32_t step : {1, 2, 3, 24}) {
            // A few outputs centred past the input's end, where only some taps land.
            const std::size_t out_count = (c.input.size() + step - 1) / step + 3;
            const std::vector<double> start = output_start(c.start, out_count);
            const std::vector<double> expected = reference(c.input, start, c.coefficients, step);
            for (ZeroSkip zero_skip : test_support::zero_skip_policies()) {
                SCOPED_TRACE(testing::Message() << c.name << ", step " << step << ", zero-skip policy "
                                                << static_cast<int>(zero_skip));
                std::vector<double> actual = start;
                fast(GetParam(), zero_skip, c.input, actual, c.coefficients, step);
                EXPECT_EQ(first_difference(expected, actual), "");
            }
        }
    }
}

// Skipping zero inputs must be refused whenever it could change a bit.
TEST_P(ConvolveCenteredOnPath, SkipsZerosOnlyWhereThatChangesNothing) {
    const std::vector<double> h = test_support::resampling_lowpass();
    std::vector<double> stuffed(24 * 150, 0.0);
    for (std::size_t i = 0; i < stuffed.size(); i += 24) stuffed[i] = 0.5 - static_cast<double>(i % 7) / 7.0;
    const std::size_t n = stuffed.size();

    struct Row {
        const char* name;
        std::vector<double> input, h, start;
        ZeroSkip zero_skip;
        ConvolutionRoute route;
    };
    std::vector<double> infinite_h = h;
    infinite_h[400] = std::numeric_limits<double>::infinity();
    std::vector<double> nan_h = h;
    nan_h[0] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> with_minus_zero(n, 0.0);
    with_minus_zero[n / 2] = -0.0;
    std::vector<double> stuffed_with_inf = stuffed;
    stuffed_with_inf[240] = std::numeric_limits<double>::infinity();
    std::vector<double> dense(n, 0.25);
    const std::vector<Row> rows = {
        {"zero-stuffed input", stuffed, h, std::vector<double>(n, 0.0), ZeroSkip::automatic, ConvolutionRoute::sparse},
        {"zero-stuffed input, skipping never", stuffed, h, std::vector<double>(n, 0.0), ZeroSkip::never,
         ConvolutionRoute::dense},
        {"an infinite coefficient", stuffed, infinite_h, std::vector<double>(n, 0.0), ZeroSkip::always,
         ConvolutionRoute::dense},
        {"a NaN coefficient", stuffed, nan_h, std::vector<double>(n, 0.0), ZeroSkip::always, ConvolutionRoute::dense},
        {"one output starting at -0.0", stuffed, h, with_minus_zero, ZeroSkip::always, ConvolutionRoute::dense},
        {"an infinite input sample", stuffed_with_inf, h, std::vector<double>(n, 0.0), ZeroSkip::always,
         ConvolutionRoute::dense},
        {"a dense input, automatic", dense, h, std::vector<double>(n, 0.0), ZeroSkip::automatic,
         ConvolutionRoute::dense},
        {"a dense input, skipping always", dense, h, std::vector<double>(n, 0.0), ZeroSkip::always,
         ConvolutionRoute::sparse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<double> expected = reference(row.input, row.start, row.h, 1);
        std::vector<double> actual = row.start;
        EXPECT_EQ(fast(GetParam(), row.zero_skip, row.input, actual, row.h, 1), row.route);
        EXPECT_EQ(first_difference(expected, actual), "");
    }
}

// Under the other rounding modes +0 + -0 or x + -x can be -0.0, so a skipped
// zero term could change a sign: the engine keeps every term there.
TEST_P(ConvolveCenteredOnPath, KeepsEveryTermUnderOtherRoundingModes) {
    std::vector<double> h = test_support::resampling_lowpass();
    std::vector<double> input(2000, 0.0);
    for (std::size_t i = 0; i < input.size(); i += 24) input[i] = (i % 48 == 0) ? 0.75 : -0.75;
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::vector<double> expected = reference(input, std::vector<double>(input.size(), 0.0), h, 1);
        std::vector<double> actual(input.size(), 0.0);
        const ConvolutionRoute route = fast(GetParam(), ZeroSkip::always, input, actual, h, 1);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(route, ConvolutionRoute::dense);
        EXPECT_EQ(first_difference(expected, actual), "");
    }
}

// The plain loop reads an input sample or a coefficient after it may have
// written it when the arrays share memory; the engine then runs that loop.
TEST_P(ConvolveCenteredOnPath, OutputSharingMemoryWithInputOrCoefficientsGetsThePlainOrder) {
    std::vector<double> h = {0.25, -0.5, 1.0, 0.125, 0.75};
    for (std::size_t shift : {0u, 1u, 3u}) {
        SCOPED_TRACE(shift);
        std::vector<double> expected(400), actual(400);
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = actual[i] = std::sin(0.1 * i);
        MonoSignal e_in{1, 16, 300, expected.data()}, e_out{1, 16, 300, expected.data() + shift};
        MonoSignal a_in{1, 16, 300, actual.data()}, a_out{1, 16, 300, actual.data() + shift};
        sweep::convolve_centered_reference(&e_in, &e_out, h.data(), 4, 1);
        EXPECT_EQ(sweep::convolve_centered_with(GetParam(), ZeroSkip::automatic, &a_in, &a_out, h.data(), 4, 1),
                  ConvolutionRoute::reference);
        EXPECT_EQ(first_difference(expected, actual), "");
    }
    // Coefficients inside the output array.
    std::vector<double> input(100, 0.5), expected(120, 0.0), actual(120, 0.0);
    for (std::size_t i = 0; i < 5; ++i) expected[110 + i] = actual[110 + i] = h[i];
    MonoSignal in{1, 16, 100, input.data()};
    MonoSignal e_out{1, 16, 120, expected.data()}, a_out{1, 16, 120, actual.data()};
    sweep::convolve_centered_reference(&in, &e_out, expected.data() + 110, 4, 1);
    EXPECT_EQ(sweep::convolve_centered_with(GetParam(), ZeroSkip::automatic, &in, &a_out, actual.data() + 110, 4, 1),
              ConvolutionRoute::reference);
    EXPECT_EQ(first_difference(expected, actual), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, ConvolveCenteredOnPath,
                         ::testing::Values(KernelPath::portable, KernelPath::avx2, KernelPath::avx512),
                         [](const auto& info) { return sigkit::internal::kernel_path_name(info.param); });

// The programs' chain, value for value: the test signal, the filter, the
// 8 kHz signal and the interpolation-filtered 192 kHz signal (both before
// any gain), as SHA-256 of their doubles in little-endian order. These are
// the values with this platform's C library sin and cos.
struct Chain {
    std::vector<double> test_signal = std::vector<double>(384000), frequencies = std::vector<double>(384000),
                        low = std::vector<double>(16000), stuffed = std::vector<double>(384000),
                        high = std::vector<double>(384000);
    sweep::ResamplingFilter filter{};
    Chain() {
        MonoSignal test = record(test_signal);
        sweep::generate_sweep(&test, frequencies.data(), 500.0, 3500.0);
        filter = sweep::design_resampling_filter(24);
    }
    ~Chain() {
        std::free(filter.coefficients);
        std::free(filter.window);
    }
};

constexpr const char* test_signal_sha = "acff0188c7dfd669367f52178477e6539e57afb171de909072ee549aa71470c7";
constexpr const char* coefficients_sha = "aedfd6c3b083a2c2870b24237ac2e5bc3f034c6eb2901d4d2e59f52bf8946be7";
constexpr const char* low_rate_sha = "7b0cc0dae3f42855fa3943e00a9d49232033cc6d5d14cc5cbba6ef0385e43076";
constexpr const char* interpolated_sha = "163759176e5c1fd9c5fe102cdc6f10d946a14ef93e5f7e42209a0ee081b06e84";

TEST(ProgramChain, ConvolveCenteredGivesThePinnedSignals) {
    Chain chain;
    ASSERT_EQ(chain.filter.order, 744);
    EXPECT_EQ(test_support::sha256_of_doubles(chain.test_signal.data(), 384000), test_signal_sha);
    EXPECT_EQ(test_support::sha256_of_doubles(chain.filter.coefficients, 745), coefficients_sha);

    MonoSignal test = record(chain.test_signal), stuffed = record(chain.stuffed), high = record(chain.high);
    MonoSignal low{8000, 16, 16000, chain.low.data()};
    sweep::convolve_centered(&test, &low, chain.filter.coefficients, 744, 24);
    EXPECT_EQ(test_support::sha256_of_doubles(chain.low.data(), 16000), low_rate_sha);
    sweep::insert_zeros(&low, &stuffed, 24);
    sweep::convolve_centered(&stuffed, &high, chain.filter.coefficients, 744, 1);
    EXPECT_EQ(test_support::sha256_of_doubles(chain.high.data(), 384000), interpolated_sha);
}

TEST_P(ConvolveCenteredOnPath, GivesThePinnedSignalsOfThePrograms) {
    Chain chain;
    MonoSignal test = record(chain.test_signal), stuffed = record(chain.stuffed), high = record(chain.high);
    MonoSignal low{8000, 16, 16000, chain.low.data()};
    EXPECT_EQ(sweep::convolve_centered_with(GetParam(), ZeroSkip::automatic, &test, &low, chain.filter.coefficients,
                                            744, 24),
              ConvolutionRoute::dense);
    EXPECT_EQ(test_support::sha256_of_doubles(chain.low.data(), 16000), low_rate_sha);
    sweep::insert_zeros(&low, &stuffed, 24);
    // Only one sample in 24 is non-zero: the interpolation takes the sparse route.
    EXPECT_EQ(sweep::convolve_centered_with(GetParam(), ZeroSkip::automatic, &stuffed, &high,
                                            chain.filter.coefficients, 744, 1),
              ConvolutionRoute::sparse);
    EXPECT_EQ(test_support::sha256_of_doubles(chain.high.data(), 384000), interpolated_sha);
}

}  // namespace
