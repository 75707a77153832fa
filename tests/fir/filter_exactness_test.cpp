// fir_filter on every code path this CPU has, against the plain loop, bit
// for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sigkit/fir/filter.hpp"
#include "sigkit/fir/internal/convolution.hpp"
#include "tests/support/exactness_cases.hpp"

namespace {

using sigkit::internal::ConvolutionRoute;
using sigkit::KernelPath;
using sigkit::internal::ZeroSkip;
using test_support::first_difference;
using test_support::output_start;

std::vector<double> reference(const std::vector<double>& input, std::vector<double> out, const std::vector<double>& h) {
    sigkit::internal::fir_filter_reference(input.data(), out.data(), static_cast<int32_t>(input.size()), h.data(),
                                           static_cast<int32_t>(h.size()) - 1);
    return out;
}

class FirFilterOnPath : public test_support::OnEveryPath {};

TEST_P(FirFilterOnPath, GivesThePlainLoopsDoublesForEveryInputAndPolicy) {
    std::vector<test_support::ExactnessCase> cases = test_support::exactness_cases();
    cases.push_back({"a swept sawtooth", test_support::swept_sawtooth(20000), test_support::resampling_lowpass(),
                     test_support::OutputStart::zeros});
    for (const auto& c : cases) {
        const std::vector<double> start = output_start(c.start, c.input.size());
        const std::vector<double> expected = reference(c.input, start, c.coefficients);
        for (ZeroSkip zero_skip : test_support::zero_skip_policies()) {
            SCOPED_TRACE(testing::Message() << c.name << ", zero-skip policy " << static_cast<int>(zero_skip));
            std::vector<double> actual = start;
            sigkit::internal::fir_filter_with(GetParam(), zero_skip, c.input.data(), actual.data(),
                                              static_cast<int32_t>(c.input.size()), c.coefficients.data(),
                                              static_cast<int32_t>(c.coefficients.size()) - 1);
            EXPECT_EQ(first_difference(expected, actual), "");
        }
    }
}

// The vector kernels take the taps in groups; every remainder of the tap
// count against the group size (8, and 4 for the narrow blocks) must come
// out the same. The input is long enough for full tiles of 64-output blocks.
TEST_P(FirFilterOnPath, EveryTapCountFromOneToTwentyFour) {
    std::vector<double> input(1500);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.37 * static_cast<double>(i)) + 0.01;
    for (int32_t taps = 1; taps <= 24; ++taps) {
        SCOPED_TRACE(taps);
        std::vector<double> h(taps);
        for (int32_t m = 0; m < taps; ++m) h[m] = std::cos(1.3 * m) / (m + 1);
        const std::vector<double> expected = reference(input, std::vector<double>(input.size(), 0.0), h);
        std::vector<double> actual(input.size(), 0.0);
        sigkit::internal::fir_filter_with(GetParam(), ZeroSkip::never, input.data(), actual.data(),
                                          static_cast<int32_t>(input.size()), h.data(), taps - 1);
        EXPECT_EQ(first_difference(expected, actual), "");
    }
}

TEST_P(FirFilterOnPath, OutputOverlappingTheInputGetsThePlainOrder) {
    const std::vector<double> h = {0.5, -0.25, 0.125};
    std::vector<double> expected(200), actual(200);
    for (std::size_t i = 0; i < 200; ++i) expected[i] = actual[i] = std::cos(0.05 * i);
    sigkit::internal::fir_filter_reference(expected.data(), expected.data() + 2, 150, h.data(), 2);
    EXPECT_EQ(sigkit::internal::fir_filter_with(GetParam(), ZeroSkip::automatic, actual.data(), actual.data() + 2, 150,
                                                h.data(), 2),
              ConvolutionRoute::reference);
    EXPECT_EQ(first_difference(expected, actual), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, FirFilterOnPath,
                         ::testing::Values(KernelPath::portable, KernelPath::avx2, KernelPath::avx512),
                         test_support::PathName());

// The public routine, on whatever path this CPU picks.
TEST(FirFilterDefaultPath, GivesThePlainLoopsDoubles) {
    const std::vector<double> input = test_support::swept_sawtooth(12000), h = test_support::resampling_lowpass();
    const std::vector<double> expected = reference(input, std::vector<double>(input.size(), 0.0), h);
    std::vector<double> actual(input.size(), 0.0);
    sigkit::fir_filter(input.data(), static_cast<int32_t>(input.size()), h.data(), 744, actual.data());
    EXPECT_EQ(first_difference(expected, actual), "");
}

}  // namespace
