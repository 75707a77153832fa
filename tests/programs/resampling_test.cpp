#include "programs/common/resampling.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "programs/common/sweep.hpp"
#include "sigkit/fir/filter.hpp"

namespace {

using sigkit::MonoSignal;

struct Filter {
    sweep::ResamplingFilter f;
    explicit Filter(int32_t ratio) : f(sweep::design_resampling_filter(ratio)) {}
    ~Filter() {
        std::free(f.coefficients);
        std::free(f.window);
    }
};

TEST(DesignResamplingFilter, OrderIs31TimesTheRatioMadeEven) {
    for (int32_t ratio = 1; ratio <= 48; ++ratio) {
        SCOPED_TRACE(ratio);
        Filter filter(ratio);
        EXPECT_EQ(filter.f.order, ratio % 2 == 0 ? 31 * ratio : 31 * ratio - 1);
        ASSERT_NE(filter.f.coefficients, nullptr);
        EXPECT_EQ(filter.f.window[filter.f.order / 2], 1.0);
        EXPECT_EQ(filter.f.coefficients[filter.f.order / 2], 2 * (0.45 / ratio));
    }
    Filter invalid(0);
    EXPECT_EQ(invalid.f.order, -1);
    EXPECT_EQ(invalid.f.coefficients, nullptr);
}

TEST(DesignResamplingFilter, RatioOneIsA31TapFilterAtCutOff045) {
    Filter filter(1);
    EXPECT_EQ(filter.f.order, 30);
    EXPECT_EQ(filter.f.coefficients[15], 0.9);
    EXPECT_NEAR(filter.f.coefficients[16], std::sin(2 * 3.141592653589793 * 0.45) / 3.141592653589793 *
                                               filter.f.window[16], 1e-15);
}

TEST(ConvertRate, DecimatingTheTestSignal) {
    std::vector<double> test(384000), freq(384000), low(16000);
    MonoSignal test_signal{192000, 16, 384000, test.data()};
    MonoSignal low_signal{8000, 16, 16000, low.data()};
    sweep::generate_sweep(&test_signal, freq.data(), 500.0, 3500.0);
    Filter filter(24);
    ASSERT_TRUE(sweep::convert_rate(&test_signal, &low_signal, filter.f));

    // Output 0 sees only input 0 .. 372 (taps 0 .. 372, half the filter).
    double first = 0;
    for (int m = 0; m <= 372; ++m) first = filter.f.coefficients[m] * test[372 - m] + first;
    EXPECT_EQ(low[0], first);
    EXPECT_NEAR(low[0], 0.505, 0.001);
    // Output 15999 is centred on input 383976 and uses inputs 383604 .. 383999.
    double last = 0;
    for (int m = 349; m <= 744; ++m) last = filter.f.coefficients[m] * test[383976 + 372 - m] + last;
    EXPECT_EQ(low[15999], last);
}

TEST(ConvertRate, ConstantInputGivesTheCoefficientSumAwayFromTheEnds) {
    std::vector<double> ones(2400, 1.0), out(100, 0.0);
    MonoSignal in{192000, 16, 2400, ones.data()};
    MonoSignal low{8000, 16, 100, out.data()};
    Filter filter(24);
    ASSERT_TRUE(sweep::convert_rate(&in, &low, filter.f));
    double sum = 0;
    for (int m = 0; m <= 744; ++m) sum = filter.f.coefficients[m] * 1.0 + sum;
    for (int n = 16; n * 24 + 372 < 2400; ++n) EXPECT_EQ(out[n], sum) << n;
    EXPECT_NEAR(sum, 1.0000367, 1e-7);
}

TEST(ConvertRate, OneLowRateSampleGoingUpReproducesTheFilter) {
    const int32_t k = 40;
    std::vector<double> low(100, 0.0), out(2400, 0.0);
    low[k] = 1.0;
    MonoSignal low_signal{8000, 16, 100, low.data()};
    MonoSignal out_signal{192000, 16, 2400, out.data()};
    Filter filter(24);
    ASSERT_TRUE(sweep::convert_rate(&low_signal, &out_signal, filter.f));
    for (int32_t i = 0; i < 2400; ++i) {
        const int32_t d = i - 24 * k;
        ASSERT_EQ(out[i], d >= -372 && d <= 372 ? filter.f.coefficients[372 + d] : 0.0) << i;
    }
}

TEST(ConvertRate, EqualRatesAgreeWithTheCausalFilterShiftedByHalfTheOrder) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> input(3000);
    for (double& x : input) x = value(random);
    Filter filter(3);  // order 92
    const int32_t order = filter.f.order, half = order / 2;

    std::vector<double> centred(3000, 0.0), causal(3000, 0.0);
    MonoSignal in{44100, 16, 3000, input.data()}, out{44100, 16, 3000, centred.data()};
    ASSERT_TRUE(sweep::convert_rate(&in, &out, filter.f));
    sigkit::fir_filter(input.data(), 3000, filter.f.coefficients, order, causal.data());
    // Where both see every tap inside the signal, the same terms are added
    // in the same order.
    for (int32_t n = half; n + half < 3000; ++n) ASSERT_EQ(causal[n + half], centred[n]) << n;
}

TEST(ConvertRate, RefusesAnOutputOfTheWrongLength) {
    std::vector<double> in(240, 0.5), out(11, 7.0);
    MonoSignal input{192000, 16, 240, in.data()}, output{8000, 16, 11, out.data()};
    Filter filter(24);
    EXPECT_FALSE(sweep::convert_rate(&input, &output, filter.f));
    for (double v : out) EXPECT_EQ(v, 7.0);
}

}  // namespace
