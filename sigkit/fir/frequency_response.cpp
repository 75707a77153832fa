#include "sigkit/fir/frequency_response.hpp"

#include <cmath>

#include "sigkit/fir/internal/constants.hpp"
#include "sigkit/core/internal/double_double.hpp"

namespace sigkit {

namespace {

constexpr int32_t block = 32;

// exp(-i 2 pi f n) for a frequency f already reduced to [-0.5, 0.5]: the
// product f * n is taken exactly (as hi + lo), whole cycles are dropped
// from hi exactly, and only the fraction of a cycle, accurate to the last
// bit, goes into the sine and cosine.
std::complex<double> phasor(double f, int64_t n) {
    const internal::DoubleDouble product = internal::two_product(f, static_cast<double>(n));
    const double whole = std::nearbyint(product.hi);
    const double fraction = (product.hi - whole) + product.lo;
    const double angle = internal::two_pi * fraction;
    return {std::cos(angle), -std::sin(angle)};
}

std::complex<double> response_at(const double* h, int32_t count, double frequency) {
    if (count <= 0) return {0.0, 0.0};
    if (!std::isfinite(frequency)) {
        const double nan = std::nan("");
        return {nan, nan};
    }
    const double f = frequency - std::nearbyint(frequency);  // exact: one period away
    const std::complex<double> step = phasor(f, 1);
    double re = 0.0, im = 0.0;
    for (int64_t start = 0; start < count; start += block) {
        const int64_t end = count - start < block ? count : start + block;
        const std::complex<double> z0 = phasor(f, start);
        double zr = z0.real(), zi = z0.imag();
        double block_re = 0.0, block_im = 0.0;
        for (int64_t n = start; n < end; ++n) {
            block_re += h[n] * zr;
            block_im += h[n] * zi;
            const double next_r = zr * step.real() - zi * step.imag();
            zi = zr * step.imag() + zi * step.real();
            zr = next_r;
        }
        re += block_re;
        im += block_im;
    }
    return {re, im};
}

}  // namespace

void frequency_response(const double* coefficients, int32_t count, const double* frequencies,
                        int32_t frequency_count, double* magnitude) {
    for (int32_t i = 0; i < frequency_count; ++i) {
        magnitude[i] = std::abs(response_at(coefficients, count, frequencies[i]));
    }
}

void frequency_response_complex(const double* coefficients, int32_t count, const double* frequencies,
                                int32_t frequency_count, std::complex<double>* response) {
    for (int32_t i = 0; i < frequency_count; ++i) response[i] = response_at(coefficients, count, frequencies[i]);
}

}  // namespace sigkit
