// The programs' chain, pinned by SHA-256 of its doubles.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "programs/common/resampling.hpp"
#include "programs/common/sweep.hpp"
#include "sigkit/fir/internal/convolution.hpp"
#include "tests/support/exactness_cases.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::internal::ConvolutionRoute;
using sigkit::internal::KernelPath;
using sigkit::internal::ZeroSkip;

MonoSignal record(std::vector<double>& samples) {
    return MonoSignal{192000, 16, static_cast<int32_t>(samples.size()), samples.data()};
}

class ConvolveCenteredOnPath : public ::testing::TestWithParam<KernelPath> {
protected:
    void SetUp() override {
        if (!sigkit::internal::kernel_path_supported(GetParam())) GTEST_SKIP() << "this CPU lacks the path";
    }
};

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


INSTANTIATE_TEST_SUITE_P(Paths, ConvolveCenteredOnPath,
                         ::testing::Values(KernelPath::portable, KernelPath::avx2, KernelPath::avx512),
                         [](const auto& info) { return sigkit::internal::kernel_path_name(info.param); });

}  // namespace
