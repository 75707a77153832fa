// The convolution engine on every code path this CPU has, against the plain
// loop, bit for bit: centred and strided as a resampler uses it, with long
// filters and large steps, with its working space refused, and where it
// must fall back to the plain order.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sigkit/fir/internal/convolution.hpp"
#include "tests/support/exactness_cases.hpp"

namespace {

using sigkit::internal::ConvolutionRoute;
using sigkit::KernelPath;
using sigkit::internal::ZeroSkip;
using test_support::first_difference;
using test_support::output_start;

constexpr int64_t no_workspace = 0;
constexpr int64_t default_workspace = sigkit::internal::default_workspace_limit;

int32_t order_of(const std::vector<double>& h) { return static_cast<int32_t>(h.size()) - 1; }

// Output n centred on input n * step, as a resampler evaluates a filter.
std::vector<double> reference(const std::vector<double>& input, std::vector<double> out, const std::vector<double>& h,
                              int32_t step) {
    sigkit::internal::strided_convolution_reference(input.data(), static_cast<int32_t>(input.size()), out.data(),
                                                    static_cast<int32_t>(out.size()), h.data(), order_of(h), step,
                                                    order_of(h) / 2);
    return out;
}

ConvolutionRoute fast(KernelPath path, ZeroSkip zero_skip, const std::vector<double>& input, std::vector<double>& out,
                      const std::vector<double>& h, int32_t step, int64_t workspace = default_workspace) {
    return sigkit::internal::strided_convolution(path, zero_skip, input.data(), static_cast<int32_t>(input.size()),
                                                 out.data(), static_cast<int32_t>(out.size()), h.data(), order_of(h),
                                                 step, order_of(h) / 2, workspace);
}

class EngineOnPath : public test_support::OnEveryPath {};

// Every case of the table, at steps 1, 2, 3 and 24, under every zero-skip
// policy; and once more with no working space at all, which sends every
// call down the routes that need none.
TEST_P(EngineOnPath, GivesThePlainLoopsDoublesForEveryInputStepAndPolicy) {
    std::vector<test_support::ExactnessCase> cases = test_support::exactness_cases();
    cases.push_back({"a swept sawtooth", test_support::swept_sawtooth(30000), test_support::resampling_lowpass(),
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
            SCOPED_TRACE(testing::Message() << c.name << ", step " << step << ", no working space");
            std::vector<double> actual = start;
            const ConvolutionRoute route = fast(GetParam(), ZeroSkip::automatic, c.input, actual, c.coefficients,
                                                step, no_workspace);
            EXPECT_NE(route, ConvolutionRoute::sparse);
            EXPECT_EQ(first_difference(expected, actual), "");
        }
    }
}

// Filters longer and steps larger than the working space on the stack: the
// routes take theirs from the heap, and without it fall back; both agree
// with the plain loop. Orders 1712 and 4500 lie beyond the old fixed
// buffers of the sparse and the dense routes, steps 600 and 1000 beyond
// those of the strided blocks.
TEST_P(EngineOnPath, LongFiltersAndLargeStepsWithAndWithoutWorkingSpace) {
    struct Case {
        int32_t taps, step;
        bool zero_stuffed;
        ConvolutionRoute route;
    };
    const Case cases[] = {
        {1713, 1, true, ConvolutionRoute::sparse},   {4501, 1, true, ConvolutionRoute::sparse},
        {4501, 1, false, ConvolutionRoute::dense},   {4501, 3, false, ConvolutionRoute::dense},
        {1001, 600, false, ConvolutionRoute::dense}, {2501, 1000, false, ConvolutionRoute::dense},
    };
    for (const Case& c : cases) {
        std::vector<double> h = test_support::lowpass(0.4 / c.step, c.taps - 1);
        // Enough input for full tiles of the widest blocks at every step.
        const std::size_t length = c.step == 1 ? 6000 : c.step == 3 ? 16000 : 70000;
        std::vector<double> input = c.zero_stuffed ? test_support::zero_stuffed(length / 24, 3)
                                                   : test_support::swept_sawtooth(length);
        const std::size_t out_count = (input.size() + c.step - 1) / c.step;
        const std::vector<double> start(out_count, 0.0);
        const std::vector<double> expected = reference(input, start, h, c.step);
        for (int64_t workspace : {default_workspace, no_workspace}) {
            SCOPED_TRACE(testing::Message() << c.taps << " taps, step " << c.step << (c.zero_stuffed ? ", zero-stuffed" : "")
                                            << ", workspace limit " << workspace);
            std::vector<double> actual = start;
            const ConvolutionRoute route = fast(GetParam(), ZeroSkip::automatic, input, actual, h, c.step, workspace);
            // The portable path has no phase-split blocks for step 1: it
            // never needs working space there.
            const bool needs_workspace = c.step > 1 || GetParam() != KernelPath::portable;
            EXPECT_EQ(route, workspace != 0       ? c.route
                             : needs_workspace ? ConvolutionRoute::dense_without_workspace
                                               : ConvolutionRoute::dense);
            EXPECT_EQ(first_difference(expected, actual), "");
        }
    }
}

// Skipping zero inputs must be refused whenever it could change a bit.
TEST_P(EngineOnPath, SkipsZerosOnlyWhereThatChangesNothing) {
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
TEST_P(EngineOnPath, KeepsEveryTermUnderOtherRoundingModes) {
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
// Steps 1 and 3, many outputs and a single one.
TEST_P(EngineOnPath, OutputSharingMemoryWithInputOrCoefficientsGetsThePlainOrder) {
    const std::vector<double> h = {0.25, -0.5, 1.0, 0.125, 0.75};
    for (int32_t step : {1, 3}) {
        for (int32_t out_count : {300, 1}) {
            for (std::size_t shift : {0u, 1u, 3u}) {
                SCOPED_TRACE(testing::Message() << "step " << step << ", " << out_count << " outputs, shift " << shift);
                std::vector<double> expected(400), actual(400);
                for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = actual[i] = std::sin(0.1 * i);
                sigkit::internal::strided_convolution_reference(expected.data(), 300, expected.data() + shift,
                                                                out_count, h.data(), 4, step, 2);
                EXPECT_EQ(sigkit::internal::strided_convolution(GetParam(), ZeroSkip::automatic, actual.data(), 300,
                                                                actual.data() + shift, out_count, h.data(), 4, step, 2),
                          ConvolutionRoute::reference);
                EXPECT_EQ(first_difference(expected, actual), "");
            }
        }
    }
    // Coefficients inside the output array.
    std::vector<double> input(100, 0.5), expected(120, 0.0), actual(120, 0.0);
    for (std::size_t i = 0; i < 5; ++i) expected[110 + i] = actual[110 + i] = h[i];
    sigkit::internal::strided_convolution_reference(input.data(), 100, expected.data(), 120, expected.data() + 110, 4,
                                                    1, 2);
    EXPECT_EQ(sigkit::internal::strided_convolution(GetParam(), ZeroSkip::automatic, input.data(), 100, actual.data(),
                                                    120, actual.data() + 110, 4, 1, 2),
              ConvolutionRoute::reference);
    EXPECT_EQ(first_difference(expected, actual), "");
}

// A step below 1 walks the input backwards or stands still; only the plain
// loop handles that.
TEST_P(EngineOnPath, StepsBelowOneTakeThePlainLoop) {
    const std::vector<double> input = test_support::swept_sawtooth(500);
    const std::vector<double> h = test_support::lowpass(0.2, 30);
    for (int32_t step : {0, -1, -3}) {
        SCOPED_TRACE(step);
        // Offsets that put the outputs' taps inside the input.
        const int32_t offset = step == 0 ? 100 : 480;
        std::vector<double> expected(150, 0.0), actual(150, 0.0);
        sigkit::internal::strided_convolution_reference(input.data(), 500, expected.data(), 150, h.data(), 30, step,
                                                        offset);
        EXPECT_EQ(sigkit::internal::strided_convolution(GetParam(), ZeroSkip::always, input.data(), 500, actual.data(),
                                                        150, h.data(), 30, step, offset),
                  ConvolutionRoute::reference);
        EXPECT_EQ(first_difference(expected, actual), "");
        EXPECT_NE(actual[75], 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, EngineOnPath,
                         ::testing::Values(KernelPath::portable, KernelPath::avx2, KernelPath::avx512),
                         test_support::PathName());

}  // namespace
