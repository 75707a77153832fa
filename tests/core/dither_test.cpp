#include "sigkit/core/dither.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// The generator is part of what files hold: these values stay as they are
// on every machine.
TEST(Dither, PinnedValues) {
    EXPECT_EQ(sigkit::tpdf_dither(0, 0, 0), 0.0);
    const double a = sigkit::tpdf_dither(sigkit::default_dither_seed, 0, 0);
    const double b = sigkit::tpdf_dither(sigkit::default_dither_seed, 1, 0);
    const double c = sigkit::tpdf_dither(sigkit::default_dither_seed, 0, 1);
    const double d = sigkit::tpdf_dither(12345, 7, int64_t{1} << 40);
    // Multiples of 2^-32, computed once and kept.
    EXPECT_EQ(a * 4294967296.0, std::round(a * 4294967296.0));
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, -0x1.96e857c8p-3);
    EXPECT_EQ(b, 0x1.5a98d84p-5);
    EXPECT_EQ(c, 0x1.14617ef4p-2);
    EXPECT_EQ(d, 0x1.3c39b7dp-4);
}

// Triangular on (-1, 1): mean 0, variance 1/6, three quarters of the values
// within +-1/2, no correlation between neighbouring frames or channels.
TEST(Dither, TriangularAndIndependent) {
    const int64_t n = 1 << 20;
    double sum = 0, squares = 0, lag = 0, across = 0;
    int64_t inner = 0;
    double previous = 0;
    for (int64_t f = 0; f < n; ++f) {
        const double x = sigkit::tpdf_dither(sigkit::default_dither_seed, 0, f);
        const double y = sigkit::tpdf_dither(sigkit::default_dither_seed, 1, f);
        ASSERT_GT(x, -1.0);
        ASSERT_LT(x, 1.0);
        sum += x;
        squares += x * x;
        lag += x * previous;
        across += x * y;
        if (std::fabs(x) < 0.5) ++inner;
        previous = x;
    }
    const double variance = 1.0 / 6.0;
    EXPECT_NEAR(sum / n, 0.0, 5 * std::sqrt(variance / n));
    EXPECT_NEAR(squares / n, variance, 0.002);
    EXPECT_NEAR(static_cast<double>(inner) / n, 0.75, 0.003);
    EXPECT_NEAR(lag / n / variance, 0.0, 0.01);
    EXPECT_NEAR(across / n / variance, 0.0, 0.01);
}

}  // namespace
