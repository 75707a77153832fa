// The programs' chain, value for value: the test signal, the filter, the
// 8 kHz signal and the interpolated 192 kHz signal (both before any gain),
// as SHA-256 of their doubles in little-endian order, through the library's
// public resampler with the programs' 745-tap filter used as given (L / M =
// 1 / 24 down and 24 / 1 up) on every code path, and through the programs'
// own helper. These are the values with this platform's C library sin and
// cos.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "programs/common/resampling.hpp"
#include "programs/common/sweep.hpp"
#include "sigkit/resample/internal/seam.hpp"
#include "sigkit/resample/resampler.hpp"
#include "tests/support/exactness_cases.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::KernelPath;

struct Chain {
    std::vector<double> test_signal = std::vector<double>(384000), frequencies = std::vector<double>(384000);
    sweep::ResamplingFilter filter{};
    Chain() {
        MonoSignal test{192000, 16, 384000, test_signal.data()};
        sweep::generate_sweep(&test, frequencies.data(), 500.0, 3500.0);
        filter = sweep::design_resampling_filter(24);
    }
    ~Chain() {
        std::free(filter.coefficients);
        std::free(filter.window);
    }
};

const Chain& chain() {
    static const Chain c;
    return c;
}

constexpr const char* test_signal_sha = "acff0188c7dfd669367f52178477e6539e57afb171de909072ee549aa71470c7";
constexpr const char* coefficients_sha = "aedfd6c3b083a2c2870b24237ac2e5bc3f034c6eb2901d4d2e59f52bf8946be7";
constexpr const char* low_rate_sha = "7b0cc0dae3f42855fa3943e00a9d49232033cc6d5d14cc5cbba6ef0385e43076";
constexpr const char* interpolated_sha = "163759176e5c1fd9c5fe102cdc6f10d946a14ef93e5f7e42209a0ee081b06e84";

// The public resampler with the programs' filter as a caller's array.
std::vector<double> through_resampler(KernelPath path, const std::vector<double>& input, int32_t from, int32_t to,
                                      const std::vector<int64_t>& blocks) {
    sigkit::Resampler r;
    EXPECT_EQ(r.create(from, to, 1, chain().filter.coefficients, 745, sigkit::FilterDelay::compensated),
              sigkit::Status::ok);
    sigkit::internal::resampler_use_path(r, path);
    return test_support::run_blocks(r, input, blocks);
}

TEST(ProgramChain, TestSignalAndFilter) {
    ASSERT_EQ(chain().filter.order, 744);
    EXPECT_EQ(test_support::sha256_of_doubles(chain().test_signal.data(), 384000), test_signal_sha);
    EXPECT_EQ(test_support::sha256_of_doubles(chain().filter.coefficients, 745), coefficients_sha);
}

TEST(ProgramChain, ConvertRateGivesThePinnedSignals) {
    std::vector<double> test = chain().test_signal, low(16000), high(384000);
    MonoSignal test_signal{192000, 16, 384000, test.data()}, low_signal{8000, 16, 16000, low.data()},
        high_signal{192000, 16, 384000, high.data()};
    ASSERT_TRUE(sweep::convert_rate(&test_signal, &low_signal, chain().filter));
    EXPECT_EQ(test_support::sha256_of_doubles(low.data(), 16000), low_rate_sha);
    ASSERT_TRUE(sweep::convert_rate(&low_signal, &high_signal, chain().filter));
    EXPECT_EQ(test_support::sha256_of_doubles(high.data(), 384000), interpolated_sha);
}

class ProgramChainOnPath : public test_support::OnEveryPath {};

// Whole signals and blocks of 4096 frames, on each path (the plain loop of
// the definition, which takes a second, on whole signals only).
TEST_P(ProgramChainOnPath, ThePublicResamplerGivesThePinnedSignals) {
    for (const std::vector<int64_t>& blocks : {std::vector<int64_t>{384000}, std::vector<int64_t>(93, 4096)}) {
        if (GetParam() == KernelPath::reference && blocks.size() > 1) continue;
        std::vector<int64_t> down_blocks = blocks;
        if (blocks.size() > 1) down_blocks.push_back(384000 - 93 * 4096);
        const std::vector<double> low = through_resampler(GetParam(), chain().test_signal, 192000, 8000, down_blocks);
        ASSERT_EQ(low.size(), 16000u);
        EXPECT_EQ(test_support::sha256_of_doubles(low.data(), 16000), low_rate_sha);
        const std::vector<int64_t> up_blocks =
            blocks.size() > 1 ? std::vector<int64_t>{4096, 4096, 4096, 3712} : std::vector<int64_t>{16000};
        const std::vector<double> high = through_resampler(GetParam(), low, 8000, 192000, up_blocks);
        ASSERT_EQ(high.size(), 384000u);
        EXPECT_EQ(test_support::sha256_of_doubles(high.data(), 384000), interpolated_sha);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ProgramChainOnPath,
                         ::testing::Values(KernelPath::reference, KernelPath::portable, KernelPath::avx2,
                                           KernelPath::avx512),
                         test_support::PathName());

}  // namespace
