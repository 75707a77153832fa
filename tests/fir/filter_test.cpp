#include "sigkit/fir/filter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::vector<double> h = {0.25, 0.5, 0.125, -0.0625};

TEST(FirFilter, ImpulseGivesTheCoefficients) {
    for (int32_t count : {2, 4, 7}) {
        SCOPED_TRACE(count);
        std::vector<double> in(count, 0.0), out(count, 0.0);
        in[0] = 1.0;
        sigkit::fir_filter(in.data(), count, h.data(), 3, out.data());
        for (int32_t n = 0; n < count; ++n) EXPECT_EQ(out[n], n <= 3 ? h[n] : 0.0) << n;
    }
}

TEST(FirFilter, ConstantInputGivesRunningSumsThenTheSum) {
    std::vector<double> in(6, 1.0), out(6, 0.0);
    sigkit::fir_filter(in.data(), 6, h.data(), 3, out.data());
    const double expected[] = {0.25, 0.75, 0.875, 0.8125, 0.8125, 0.8125};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(out[n], expected[n]) << n;
}

TEST(FirFilter, AccumulatesIntoTheOutput) {
    std::vector<double> in = {1.0, -2.0, 3.0, 0.5, 0.25};
    std::vector<double> once(5, 0.0), twice(5, 0.0);
    sigkit::fir_filter(in.data(), 5, h.data(), 3, once.data());
    sigkit::fir_filter(in.data(), 5, h.data(), 3, twice.data());
    sigkit::fir_filter(in.data(), 5, h.data(), 3, twice.data());
    for (int n = 0; n < 5; ++n) EXPECT_EQ(twice[n], 2 * once[n]) << n;  // exact: powers of two
}

TEST(FirFilter, EmptySignalOrNegativeOrderLeavesTheOutputAlone) {
    std::vector<double> in = {1.0, 2.0}, out = {5.0, 6.0};
    sigkit::fir_filter(in.data(), 0, h.data(), 3, out.data());
    sigkit::fir_filter(in.data(), 2, h.data(), -1, out.data());
    sigkit::fir_filter(in.data(), -3, h.data(), 3, out.data());
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 6.0);
}

}  // namespace
