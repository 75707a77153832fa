#include "sigkit/fir/kaiser.hpp"

#include <cmath>
#include <limits>

#include "sigkit/fir/internal/constants.hpp"
#include "sigkit/core/internal/double_double.hpp"

namespace sigkit {

namespace {

using internal::DoubleDouble;

// Beyond this I0 exceeds the largest double: I0(713.98) is about 1.8e308.
constexpr double i0_overflow = 713.987;

// 1 / k^2 in double-double for the first terms of the series, so that a
// term costs two multiplications rather than two divisions (a window of a
// million taps evaluates the series half a million times).
constexpr int reciprocal_count = 1024;

struct Reciprocals {
    DoubleDouble value[reciprocal_count];
    Reciprocals() {
        value[0] = {0.0, 0.0};
        for (int k = 1; k < reciprocal_count; ++k) {
            value[k] = internal::divide(DoubleDouble{1.0, 0.0}, static_cast<double>(k) * k);
        }
    }
};

const Reciprocals& reciprocals() {
    static const Reciprocals table;
    return table;
}

}  // namespace

double bessel_i0(double x) {
    if (std::isnan(x)) return x;
    const double a = std::fabs(x);
    if (a > i0_overflow) return std::numeric_limits<double>::infinity();
    if (a == 0.0) return 1.0;

    // Terms t_k = t_(k-1) * (x/2)^2 / k^2, all positive: the series has no
    // cancellation, and in double-double each step loses well under one
    // unit of the 106-bit precision. The terms grow until k passes x / 2,
    // then shrink faster than geometrically; summing stops once a term no
    // longer reaches the last bits of the double-double sum. Above x = 300
    // the terms are carried scaled by 2^-600 (exact), so that the largest
    // stays far from where the exact products would overflow.
    const double half = a * 0.5;  // exact
    const DoubleDouble quarter_square = internal::two_product(half, half);
    const int scale = a > 300.0 ? 600 : 0;
    const double first = std::ldexp(1.0, -scale);
    DoubleDouble term{first, 0.0}, sum{first, 0.0};
    const Reciprocals& inverse_squares = reciprocals();
    for (int k = 1; k < 100000; ++k) {
        const DoubleDouble ratio =
            k < reciprocal_count ? internal::multiply(quarter_square, inverse_squares.value[k])
                                 : internal::divide(quarter_square, static_cast<double>(k) * k);
        term = internal::multiply(term, ratio);
        sum = internal::add(sum, term);
        if (k > half && term.hi < sum.hi * 0x1p-110) break;
    }
    return std::ldexp(sum.hi + sum.lo, scale);
}

void kaiser_window(int32_t length, double beta, double* w) {
    if (length <= 0) return;
    if (length == 1) {
        w[0] = 1.0;
        return;
    }
    const double denominator = bessel_i0(beta);
    if (!std::isfinite(denominator)) {
        // No finite window has this shape; the ratio would mix zeros and NaN.
        for (int32_t n = 0; n < length; ++n) w[n] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double centre = static_cast<double>(length - 1) * 0.5;
    // n - centre is exact and its mirror image is exactly its negative, so
    // the formula gives w[length - 1 - n] == w[n]: each pair is computed once.
    for (int32_t n = 0; n <= (length - 1) / 2; ++n) {
        const double r = (static_cast<double>(n) - centre) / centre;
        const double inside = (1.0 - r) * (1.0 + r);
        const double root = inside > 0.0 ? std::sqrt(inside) : 0.0;
        w[n] = w[length - 1 - n] = bessel_i0(beta * root) / denominator;
    }
}

double kaiser_beta(double attenuation_db) {
    const double a = attenuation_db;
    if (std::isnan(a)) return a;
    if (a > 50.0) return 0.1102 * (a - 8.7);
    if (a >= 21.0) return 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    return 0.0;
}

int32_t kaiser_order(double transition_width, double attenuation_db) {
    if (!(transition_width > 0.0 && transition_width <= 0.5) || !std::isfinite(attenuation_db)) return -1;
    const double estimate = std::ceil((attenuation_db - 8.0) / (2.285 * (internal::two_pi * transition_width)));
    if (estimate <= 0.0) return 0;
    if (estimate > static_cast<double>(std::numeric_limits<int32_t>::max())) return -1;
    return static_cast<int32_t>(estimate);
}

}  // namespace sigkit
