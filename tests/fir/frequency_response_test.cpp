#include "sigkit/fir/frequency_response.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "sigkit/fir/design.hpp"
#include "sigkit/fir/kaiser.hpp"

namespace {

std::vector<double> magnitudes(const std::vector<double>& h, const std::vector<double>& f) {
    std::vector<double> m(f.size(), -1.0);
    sigkit::frequency_response(h.data(), static_cast<int32_t>(h.size()), f.data(), static_cast<int32_t>(f.size()),
                               m.data());
    return m;
}

TEST(FrequencyResponse, ClosedForms) {
    const std::vector<double> f = {0.0, 0.01, 0.125, 0.2, 0.25, 0.3333, 0.5, -0.2, 0.7};
    const double pi = 3.141592653589793;
    const std::vector<double> one = magnitudes({1.0}, f);
    for (std::size_t i = 0; i < f.size(); ++i) EXPECT_EQ(one[i], 1.0) << f[i];

    // A moving sum of 9: |sin(9 pi f) / sin(pi f)|, and 9 at 0.
    const std::vector<double> sum9 = magnitudes(std::vector<double>(9, 1.0), f);
    EXPECT_NEAR(sum9[0], 9.0, 1e-14);
    for (std::size_t i = 1; i < f.size(); ++i) {
        EXPECT_NEAR(sum9[i], std::fabs(std::sin(9 * pi * f[i]) / std::sin(pi * f[i])), 1e-13) << f[i];
    }

    // A pure delay of 2: magnitude 1, phase -2 pi f * 2.
    const std::vector<double> delay = {0.0, 0.0, 1.0};
    std::vector<std::complex<double>> h(f.size());
    sigkit::frequency_response_complex(delay.data(), 3, f.data(), static_cast<int32_t>(f.size()), h.data());
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_NEAR(h[i].real(), std::cos(4 * pi * f[i]), 1e-15) << f[i];
        EXPECT_NEAR(h[i].imag(), -std::sin(4 * pi * f[i]), 1e-15) << f[i];
    }
}

// A 20,001-tap Kaiser low-pass (100 dB), against a long double sum with the
// phases reduced in integer arithmetic at dyadic frequencies i / 2^20: the
// two agree to 1e-15 of the coefficients' total, also deep in the stop band.
TEST(FrequencyResponse, AgreesWithALongDoubleSumOnALongFilter) {
    const int32_t order = 20000;
    std::vector<double> w(order + 1), h(order + 1);
    sigkit::kaiser_window(order + 1, sigkit::kaiser_beta(100.0), w.data());
    sigkit::design_lowpass(0.01, order, h.data(), w.data());
    long double total = 0;
    for (double v : h) total += std::fabs(v);

    constexpr int64_t period = int64_t{1} << 20;
    std::vector<int64_t> numerators = {0, 5000, 10000, 10486, 11000, 12000, 50000, 200001, 524287, 524288};
    std::vector<double> f;
    for (int64_t i : numerators) f.push_back(static_cast<double>(i) / period);
    std::vector<std::complex<double>> response(f.size());
    sigkit::frequency_response_complex(h.data(), order + 1, f.data(), static_cast<int32_t>(f.size()), response.data());

    const long double two_pi = 6.283185307179586476925286766559L;
    for (std::size_t k = 0; k < f.size(); ++k) {
        long double re = 0, im = 0;
        for (int64_t n = 0; n <= order; ++n) {
            const long double angle = two_pi * static_cast<long double>((numerators[k] * n) % period) / period;
            re += h[n] * std::cos(angle);
            im -= h[n] * std::sin(angle);
        }
        SCOPED_TRACE(f[k]);
        EXPECT_NEAR(response[k].real(), static_cast<double>(re), 1e-15 * static_cast<double>(total));
        EXPECT_NEAR(response[k].imag(), static_cast<double>(im), 1e-15 * static_cast<double>(total));
    }
}

TEST(FrequencyResponse, PeriodicInTheFrequency) {
    std::vector<double> h = {0.3, -0.2, 0.9, 0.05, -0.4, 0.125};
    const std::vector<double> base = magnitudes(h, {0.125, 0.375, -0.25});
    const std::vector<double> shifted = magnitudes(h, {3.125, -1.625, 100.75});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(base[i], shifted[i]) << i;
}

TEST(FrequencyResponse, Limits) {
    const std::vector<double> h = {1.0, 2.0};
    double f[2] = {0.1, std::nan("")};
    double m[2] = {7.0, 7.0};
    sigkit::frequency_response(h.data(), 0, f, 2, m);
    EXPECT_EQ(m[0], 0.0);
    EXPECT_EQ(m[1], 0.0);
    m[0] = m[1] = 7.0;
    sigkit::frequency_response(h.data(), 2, f, 0, m);
    sigkit::frequency_response(h.data(), 2, f, -1, m);
    EXPECT_EQ(m[0], 7.0);
    sigkit::frequency_response(h.data(), 2, f, 2, m);
    EXPECT_TRUE(std::isnan(m[1]));
}

}  // namespace
