#include "sigkit/fir/window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/names.hpp"

namespace {

TEST(WindowNames, EveryWindowHasItsNameAndNothingElseParses) {
    using sigkit::FirWindow;
    const test_support::NameRow<FirWindow> rows[] = {{FirWindow::hann, "hann"}, {FirWindow::kaiser, "kaiser"}};
    test_support::expect_name_pair(rows, sigkit::fir_window_name, sigkit::parse_fir_window,
                                   {"unknown", "Hann", "hanning", "kaiser ", "", "blackman"});
}

TEST(HannWindow, SmallLengthsTable) {
    struct Case {
        int32_t length;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {1, {1.0}},
        {2, {0.0, 1.0}},
        {3, {0.25, 1.0, 0.25}},
        {4, {0.0, 0.5, 1.0, 0.5}},
        {5, {0.0954915, 0.6545085, 1.0, 0.6545085, 0.0954915}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<double> w(c.expected.size(), -1.0);
        sigkit::hann_window(c.length, w.data());
        for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], c.expected[i], 1e-7) << i;
    }
}

TEST(HannWindow, ExactValuesWhereTheyAreExact) {
    std::vector<double> even(8);
    sigkit::hann_window(8, even.data());
    EXPECT_EQ(even[0], 0.0);
    EXPECT_EQ(even[4], 1.0);

    std::vector<double> odd(745);
    sigkit::hann_window(745, odd.data());
    EXPECT_EQ(odd[372], 1.0);
    EXPECT_NEAR(odd[0], 4.4456e-6, 1e-9);
    EXPECT_EQ(odd[0], 0.5 - std::cos(((0 + 0.5) * 6.283185307179586) / 745) * 0.5);
    for (int n = 0; n < 745; ++n) EXPECT_NEAR(odd[n], odd[744 - n], 1e-15) << n;
}

TEST(HannWindow, NonPositiveLengthWritesNothing) {
    for (int32_t length : {0, -1, -745}) {
        SCOPED_TRACE(length);
        double w[3] = {7.0, 7.0, 7.0};
        sigkit::hann_window(length, w);
        EXPECT_EQ(w[0], 7.0);
        EXPECT_EQ(w[1], 7.0);
        EXPECT_EQ(w[2], 7.0);
    }
}

TEST(Sinc, ValuesAtTheSingularityAndAtMultiplesOfPi) {
    const double pi = 3.141592653589793;
    EXPECT_EQ(sigkit::sinc(0.0), 1.0);
    EXPECT_EQ(sigkit::sinc(-0.0), 1.0);
    EXPECT_NEAR(sigkit::sinc(pi / 2), 2 / pi, 1e-15);
    EXPECT_EQ(sigkit::sinc(pi), std::sin(pi) / pi);
    EXPECT_NE(sigkit::sinc(pi), 0.0);
    EXPECT_NEAR(sigkit::sinc(pi), 3.9e-17, 1e-18);
    EXPECT_EQ(sigkit::sinc(-2.5), sigkit::sinc(2.5));
}

}  // namespace
