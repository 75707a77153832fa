#include "sigkit/fir/design.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "sigkit/fir/window.hpp"
#include "tests/support/names.hpp"

namespace {

const double pi = 3.141592653589793;

TEST(FilterKindNames, EveryKindHasItsNameAndEdgesAndNothingElseParses) {
    using sigkit::FilterKind;
    const test_support::NameRow<FilterKind> rows[] = {{FilterKind::lowpass, "lowpass"},
                                                      {FilterKind::highpass, "highpass"},
                                                      {FilterKind::bandpass, "bandpass"},
                                                      {FilterKind::bandstop, "bandstop"}};
    test_support::expect_name_pair(rows, sigkit::filter_kind_name, sigkit::parse_filter_kind,
                                   {"unknown", "LowPass", "low-pass", "lowpass ", "", "notch"});
    for (const auto& row : rows) {
        const bool band = row.value == FilterKind::bandpass || row.value == FilterKind::bandstop;
        EXPECT_EQ(sigkit::filter_kind_edge_count(row.value), band ? 2 : 1) << row.name;
    }
    EXPECT_EQ(sigkit::filter_kind_edge_count(static_cast<FilterKind>(99)), 0);
}

TEST(FilterKindNames, DesignFirIsTheNamedDesign) {
    using sigkit::FilterKind;
    const int32_t order = 30;
    std::vector<double> window(order + 1), expected(order + 1), got(order + 1, -1.0);
    sigkit::hann_window(order + 1, window.data());
    for (const FilterKind kind : sigkit::filter_kinds) {
        SCOPED_TRACE(sigkit::filter_kind_name(kind));
        switch (kind) {
            case FilterKind::lowpass: sigkit::design_lowpass(0.1, order, expected.data(), window.data()); break;
            case FilterKind::highpass: sigkit::design_highpass(0.1, order, expected.data(), window.data()); break;
            case FilterKind::bandpass: sigkit::design_bandpass(0.1, 0.3, order, expected.data(), window.data()); break;
            case FilterKind::bandstop: sigkit::design_bandstop(0.1, 0.3, order, expected.data(), window.data()); break;
        }
        sigkit::design_fir(kind, 0.1, 0.3, order, got.data(), window.data());
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)), 0);
    }
}

TEST(Designs, ThreeTapValuesTable) {
    using Design = std::function<void(int32_t, double*, const double*)>;
    struct Case {
        const char* name;
        Design design;
        double edge, centre;
    };
    const double l25 = 1 / pi;
    const double band = (std::sin(2 * pi * 0.2) - std::sin(2 * pi * 0.1)) / pi;  // ~0.115633
    const Case cases[] = {
        {"lowpass 0.25", [](int32_t j, double* h, const double* w) { sigkit::design_lowpass(0.25, j, h, w); },
         l25, 0.5},
        {"highpass 0.25", [](int32_t j, double* h, const double* w) { sigkit::design_highpass(0.25, j, h, w); },
         -l25, 0.5},
        {"bandpass 0.1-0.2",
         [](int32_t j, double* h, const double* w) { sigkit::design_bandpass(0.1, 0.2, j, h, w); }, band, 0.2},
        {"bandstop 0.1-0.2",
         [](int32_t j, double* h, const double* w) { sigkit::design_bandstop(0.1, 0.2, j, h, w); }, -band, 0.8},
    };
    const double ones[3] = {1.0, 1.0, 1.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double h[3] = {};
        c.design(2, h, ones);
        EXPECT_NEAR(h[0], c.edge, 1e-15);
        EXPECT_NEAR(h[1], c.centre, 1e-15);
        EXPECT_NEAR(h[2], c.edge, 1e-15);
        EXPECT_NEAR(std::fabs(h[0]), c.name[0] == 'b' ? 0.115633 : 0.318310, 1e-6);
    }
}

TEST(Designs, EqualBandEdges) {
    double window[5];
    sigkit::hann_window(5, window);
    double pass[5], stop[5];
    sigkit::design_bandpass(0.2, 0.2, 4, pass, window);
    sigkit::design_bandstop(0.2, 0.2, 4, stop, window);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(pass[i], 0.0) << i;
        if (i == 2) {
            EXPECT_EQ(stop[i], window[2]);
        } else {
            EXPECT_NEAR(stop[i], 0.0, 1e-16) << i;
        }
    }
}

TEST(Designs, OrderLimits) {
    const double window[4] = {0.5, 0.5, 0.5, 0.5};
    // Negative order: nothing written.
    double h[4] = {9, 9, 9, 9};
    sigkit::design_lowpass(0.25, -1, h, window);
    sigkit::design_highpass(0.25, -2, h, window);
    for (double v : h) EXPECT_EQ(v, 9.0);
    // Order 0: the windowed centre value alone.
    sigkit::design_lowpass(0.25, 0, h, window);
    EXPECT_EQ(h[0], 0.5 * 0.5);
    EXPECT_EQ(h[1], 9.0);
    // Odd order 3: three designed values centred on index 1, and the last
    // coefficient is its former value times the window.
    double odd[4] = {0, 0, 0, 8};
    sigkit::design_lowpass(0.25, 3, odd, window);
    EXPECT_NEAR(odd[0], 0.5 / pi, 1e-15);
    EXPECT_EQ(odd[1], 0.25);
    EXPECT_NEAR(odd[2], 0.5 / pi, 1e-15);
    EXPECT_EQ(odd[3], 4.0);
}

// Magnitude of the response of h at f cycles per sample.
double magnitude_db(const std::vector<double>& h, double f) {
    double re = 0, im = 0;
    for (std::size_t k = 0; k < h.size(); ++k) {
        re += h[k] * std::cos(2 * pi * f * static_cast<double>(k));
        im -= h[k] * std::sin(2 * pi * f * static_cast<double>(k));
    }
    return 20 * std::log10(std::hypot(re, im));
}

TEST(Designs, The745TapLowpassMeetsItsMask) {
    const int32_t order = 744;
    std::vector<double> window(order + 1), h(order + 1);
    sigkit::hann_window(order + 1, window.data());
    const double cutoff = 0.45 / 24.0;
    sigkit::design_lowpass(cutoff, order, h.data(), window.data());

    EXPECT_EQ(h[372], 2 * cutoff);
    EXPECT_EQ(h[372], 0.0375);
    EXPECT_NEAR(h[0], -5.95e-10, 0.01e-10);
    double sum = 0;
    for (int m = 0; m <= order; ++m) sum += h[m];
    EXPECT_NEAR(sum, 1.0000367, 1e-7);
    for (int m = 1; m <= 372; ++m) EXPECT_NEAR(h[372 - m], h[372 + m], 1e-17) << m;

    // Frequencies in Hz at a 192 kHz sample rate, with the bounds in dB.
    struct Region {
        double from_hz, to_hz, min_db, max_db;
    };
    const Region mask[] = {
        {0, 3000, -0.0174, 0.0304},  // pass band: gain 0.998 .. 1.0035
        {3500, 3500, -3.3, -3.2},   // edge of the sweep
        {3600, 3600, -6.07, -5.97}, // cut-off
        {4000, 4400, -400, -43},    // half the 8 kHz rate and up
        {4400, 5000, -400, -55},
        {5000, 96000, -400, -72},
    };
    for (const Region& r : mask) {
        for (double hz = r.from_hz; hz <= r.to_hz; hz += (r.to_hz > 20000 ? 97 : 10)) {
            const double db = magnitude_db(h, hz / 192000.0);
            ASSERT_GE(db, r.min_db) << hz << " Hz";
            ASSERT_LE(db, r.max_db) << hz << " Hz";
        }
    }
}

}  // namespace
