#include "sigkit/fir/kaiser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sigkit/fir/design.hpp"
#include "sigkit/fir/frequency_response.hpp"

namespace {

// I0 at points across its range, against the correctly rounded doubles of
// the series evaluated to 50 digits (the values of Abramowitz and Stegun's
// table 9.8, carried further): 1.2660658777520083356 at 1,
// 27.239871823604446895 at 5, 2815.7166284662544715 at 10, ...
TEST(BesselI0, CorrectlyRoundedAtTabulatedPoints) {
    struct Point {
        double x, expected;
    };
    const Point points[] = {
        {0.0, 1.0},
        {0.5, 0x1.104072392c800p+0},
        {1.0, 0x1.441ce4b386c2dp+0},
        {2.5, 0x1.a51972f665e07p+1},
        {5.0, 0x1.b3d683d659cecp+4},
        {10.0, 0x1.5ff6ee9ed23e4p+11},
        {20.0, 0x1.4c52c5479f734p+25},
        {30.0, 0x1.6bfe996abff48p+39},
        {50.0, 0x1.fcb78c9d0a578p+67},
        {100.0, 0x1.8a6f2011ec0d2p+139},
        {700.0, 0x1.c8cdeeadb5df0p+1003},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.x);
        EXPECT_EQ(sigkit::bessel_i0(p.x), p.expected);
        EXPECT_EQ(sigkit::bessel_i0(-p.x), p.expected);
    }
}

// Against an independent evaluation, the series summed in long double, on
// a fine sweep of the arguments Kaiser windows use: within one unit in the
// last place.
TEST(BesselI0, AgreesWithALongDoubleSeriesAcrossTheWindowRange) {
    for (int i = 0; i <= 4000; ++i) {
        const double x = i * 0.01;
        long double sum = 0, term = 1;
        for (int k = 1; term > sum * 1e-25L || k < x; ++k) {
            sum += term;
            term = term * (static_cast<long double>(x) * x / 4) / (static_cast<long double>(k) * k);
        }
        const double expected = static_cast<double>(sum);
        ASSERT_NEAR(sigkit::bessel_i0(x), expected, 2.3e-16 * expected) << x;
    }
}

TEST(BesselI0, Limits) {
    EXPECT_EQ(sigkit::bessel_i0(714.0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(sigkit::bessel_i0(-std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(sigkit::bessel_i0(std::nan(""))));
    EXPECT_TRUE(std::isfinite(sigkit::bessel_i0(713.9)));
}

// The published values of Kaiser's formulas, including the worked example
// of Oppenheim and Schafer (pass band to 0.4 pi, stop band from 0.6 pi,
// ripple 0.001: A = 60 dB, beta = 5.653, order 37).
TEST(KaiserFormulas, PublishedValues) {
    EXPECT_NEAR(sigkit::kaiser_beta(60.0), 5.653, 5e-4);
    EXPECT_EQ(sigkit::kaiser_beta(60.0), 0.1102 * (60.0 - 8.7));
    EXPECT_NEAR(sigkit::kaiser_beta(40.0), 3.395, 5e-4);
    EXPECT_NEAR(sigkit::kaiser_beta(50.0), 4.5335, 5e-5);
    EXPECT_NEAR(sigkit::kaiser_beta(100.0), 10.061, 5e-4);
    EXPECT_EQ(sigkit::kaiser_beta(21.0), 0.0);
    EXPECT_EQ(sigkit::kaiser_beta(10.0), 0.0);
    EXPECT_TRUE(std::isnan(sigkit::kaiser_beta(std::nan(""))));

    EXPECT_EQ(sigkit::kaiser_order(0.1, 60.0), 37);
    EXPECT_EQ(sigkit::kaiser_order(0.05, 60.0), 73);   // half the width, twice the order
    EXPECT_EQ(sigkit::kaiser_order(0.1, 8.0), 0);
    EXPECT_EQ(sigkit::kaiser_order(0.1, 5.0), 0);
}

TEST(KaiserFormulas, OrderRefusesWhatItCannotEstimate) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double width : {0.0, -0.1, 0.51, std::nan(""), inf}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(sigkit::kaiser_order(width, 60.0), -1);
    }
    EXPECT_EQ(sigkit::kaiser_order(0.1, inf), -1);
    EXPECT_EQ(sigkit::kaiser_order(0.1, std::nan("")), -1);
    EXPECT_EQ(sigkit::kaiser_order(1e-12, 200.0), -1);  // more than 2^31 - 1
    EXPECT_EQ(sigkit::kaiser_order(0.5, 60.0), 8);
}

TEST(KaiserWindow, ShapeEndsAndSymmetry) {
    for (int32_t length : {2, 5, 37, 38, 745}) {
        for (double beta : {0.0, 3.395, 5.653, 19.98}) {
            SCOPED_TRACE(testing::Message() << length << " taps, beta " << beta);
            std::vector<double> w(length);
            sigkit::kaiser_window(length, beta, w.data());
            const double i0_beta = std::cyl_bessel_i(0.0, beta);
            EXPECT_EQ(w[0], 1.0 / sigkit::bessel_i0(beta));
            for (int32_t n = 0; n < length; ++n) {
                ASSERT_EQ(w[n], w[length - 1 - n]) << n;
                const double r = 2.0 * n / (length - 1) - 1.0;
                ASSERT_NEAR(w[n], std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0_beta,
                            1e-14)
                    << n;
                if (beta == 0.0) {
                    ASSERT_EQ(w[n], 1.0);
                }
            }
            if (length % 2 == 1) {
                EXPECT_EQ(w[length / 2], 1.0);
            }
        }
    }
}

TEST(KaiserWindow, LengthOneAndNonPositiveLengths) {
    double w[3] = {7.0, 7.0, 7.0};
    sigkit::kaiser_window(0, 5.0, w);
    sigkit::kaiser_window(-4, 5.0, w);
    EXPECT_EQ(w[0], 7.0);
    sigkit::kaiser_window(1, 5.0, w);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[1], 7.0);
    sigkit::kaiser_window(3, -5.0, w);
    double positive[3];
    sigkit::kaiser_window(3, 5.0, positive);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(w[n], positive[n]);
}

// Past the largest beta whose I0 is finite, or for NaN, no value of the
// window is meaningful: every one is NaN, none a stray zero.
TEST(KaiserWindow, ABetaWithoutAFiniteI0FillsWithNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double beta : {714.0, -714.0, 1e6, inf, std::nan("")}) {
        SCOPED_TRACE(beta);
        double w[5];
        sigkit::kaiser_window(5, beta, w);
        for (double v : w) EXPECT_TRUE(std::isnan(v)) << v;
    }
}

// The worked example as a spectral mask: windowing the ideal low-pass with
// cut-off 0.25 (halfway between the band edges 0.2 and 0.3 cycles per
// sample) by the Kaiser window of beta 5.653 keeps the pass band within
// about 1 +- 0.001 and the stop band below about 0.001 (60 dB). The order
// formula is an estimate: here the worst ripple, at the band edges, comes
// out 1.091e-3 (59.25 dB), three quarters of a dB short, which is why a
// design that must keep a promise adds a margin and checks itself.
TEST(KaiserWindow, WorkedExampleMeetsItsMask) {
    const int32_t order = sigkit::kaiser_order(0.1, 60.0);
    ASSERT_EQ(order, 37);
    // An odd order does not centre a design on a coefficient; the next even
    // order does, and can only do better.
    const int32_t even = order + 1;
    std::vector<double> w(even + 1), h(even + 1);
    sigkit::kaiser_window(even + 1, sigkit::kaiser_beta(60.0), w.data());
    sigkit::design_lowpass(0.25, even, h.data(), w.data());

    std::vector<double> f, magnitude;
    for (int i = 0; i <= 20000; ++i) f.push_back(0.5 * i / 20000);
    magnitude.resize(f.size());
    sigkit::frequency_response(h.data(), even + 1, f.data(), static_cast<int32_t>(f.size()), magnitude.data());
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] <= 0.2) {
            ASSERT_NEAR(magnitude[i], 1.0, 0.00110) << f[i];
        } else if (f[i] >= 0.3) {
            ASSERT_LE(magnitude[i], 0.00110) << f[i];
        }
    }
}

}  // namespace
