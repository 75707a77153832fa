#include "tests/support/exactness_cases.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "sigkit/fir/design.hpp"
#include "sigkit/fir/window.hpp"
#include "tests/support/sha256.hpp"

namespace test_support {

namespace {

using sigkit::KernelPath;
using sigkit::internal::ZeroSkip;

constexpr double inf = std::numeric_limits<double>::infinity();

// Uniform noise in [-1, 1) with about one sample in ten an exact zero, half
// of those -0.0.
std::vector<double> noise_with_zeros(std::size_t count, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::uniform_int_distribution<int> tenth(0, 9);
    std::vector<double> x(count);
    for (double& v : x) {
        v = value(random);
        if (tenth(random) == 0) v = tenth(random) < 5 ? 0.0 : -0.0;
    }
    return x;
}

// Magnitudes from subnormal to near the largest double, both signs.
std::vector<double> tiny_and_huge(std::size_t count) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-1074, 1020);
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double v = std::ldexp(mantissa(random), exponent(random));
        x[i] = (i % 3 == 0) ? -v : v;
        if (i % 7 == 0) x[i] = std::numeric_limits<double>::denorm_min() * static_cast<double>(i % 5 + 1);
        if (i % 11 == 0) x[i] = std::numeric_limits<double>::max() * (i % 2 ? 1.0 : -1.0);
    }
    return x;
}

// The NaN this CPU produces for infinity minus infinity. A case where NaNs
// from the input meet NaNs made by the arithmetic uses this one, so that
// every NaN in it has the same bits: which of two different NaNs an add
// returns depends on how the compiler ordered the operands, in the plain
// loop as much as anywhere.
double arithmetic_nan() {
    volatile double a = inf;
    return a - a;
}

}  // namespace

std::vector<double> zero_stuffed(std::size_t low_count, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> x(low_count * 24, 0.0);
    for (std::size_t i = 0; i < low_count; ++i) x[24 * i] = value(random);
    return x;
}

std::vector<double> lowpass(double cutoff, int32_t order) {
    std::vector<double> h(static_cast<std::size_t>(order) + 1), window(h.size());
    sigkit::hann_window(static_cast<int32_t>(window.size()), window.data());
    sigkit::design_lowpass(cutoff, order, h.data(), window.data());
    return h;
}

std::vector<double> swept_sawtooth(std::size_t count) {
    std::vector<double> x(count);
    double period = 384.0, t = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = 1.0 - 2.0 * t / std::floor(period);
        if (++t >= std::floor(period)) {
            t = 0.0;
            period = 384.0 - 329.0 * static_cast<double>(i) / static_cast<double>(count);
        }
    }
    return x;
}

std::vector<double> resampling_lowpass() { return lowpass(0.45 / 24.0, 744); }

std::vector<ExactnessCase> exactness_cases() {
    const std::vector<double> h745 = resampling_lowpass();
    const std::vector<double> h93 = lowpass(0.45 / 3.0, 92);
    std::vector<ExactnessCase> cases;

    cases.push_back({"noise with 10% exact zeros", noise_with_zeros(5003, 1), h745, OutputStart::zeros});
    cases.push_back({"noise, output starts with values", noise_with_zeros(4000, 2), h93, OutputStart::values});
    cases.push_back({"all zeros", std::vector<double>(3000, 0.0), h745, OutputStart::zeros});
    cases.push_back({"all zeros, output holds -0.0", std::vector<double>(3000, 0.0), h93,
                     OutputStart::values_with_minus_0});
    cases.push_back({"tiny and huge magnitudes", tiny_and_huge(4001), h745, OutputStart::zeros});

    std::vector<double> with_nan = noise_with_zeros(3000, 3);
    with_nan[1234] = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"a NaN in the input", with_nan, h745, OutputStart::zeros});

    std::vector<double> with_inf = noise_with_zeros(3000, 4);
    with_inf[1500] = inf;
    cases.push_back({"an infinity in the input", with_inf, h745, OutputStart::zeros});

    std::vector<double> nan_and_infs = zero_stuffed(120, 5);
    nan_and_infs[1000] = inf;
    nan_and_infs[1300] = -inf;
    nan_and_infs[1800] = arithmetic_nan();
    cases.push_back({"NaN and infinities in a zero-stuffed input", nan_and_infs, h745, OutputStart::zeros});

    std::vector<double> infinite_tap = h93;
    infinite_tap[10] = inf;
    cases.push_back({"an infinite coefficient", noise_with_zeros(2000, 6), infinite_tap, OutputStart::zeros});
    cases.push_back({"an infinite coefficient over a zero-stuffed input", zero_stuffed(80, 7), infinite_tap,
                     OutputStart::zeros});

    cases.push_back({"zero-stuffed", zero_stuffed(200, 8), h745, OutputStart::zeros});
    cases.push_back({"zero-stuffed, output starts with values", zero_stuffed(200, 9), h745, OutputStart::values});
    cases.push_back({"zero-stuffed, output holds -0.0", zero_stuffed(200, 10), h745,
                     OutputStart::values_with_minus_0});

    cases.push_back({"input shorter than the filter", noise_with_zeros(100, 12), h745, OutputStart::values});
    cases.push_back({"a single input sample", {0.625}, h745, OutputStart::zeros});
    cases.push_back({"no input", {}, h93, OutputStart::values});

    std::mt19937_64 random(13);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> six_taps(6);
    for (double& v : six_taps) v = value(random);
    cases.push_back({"odd length, six taps (odd order)", noise_with_zeros(1001, 14), six_taps, OutputStart::values});
    std::vector<double> eight_taps(8), sixteen_taps(16);
    for (double& v : eight_taps) v = value(random);
    for (double& v : sixteen_taps) v = value(random);
    cases.push_back({"eight taps", noise_with_zeros(2001, 16), eight_taps, OutputStart::values});
    cases.push_back({"sixteen taps", noise_with_zeros(1500, 17), sixteen_taps, OutputStart::zeros});
    cases.push_back({"odd length, one tap", noise_with_zeros(999, 15), {0.75}, OutputStart::values});

    // (1 + 2^-27)(1 - 2^-27) = 1 - 2^-54 rounds to 1.0, so each step of the
    // sum gives 0.0 where a fused multiply-add would give -2^-54.
    cases.push_back({"products a fused multiply-add would round differently",
                     std::vector<double>(700, 1.0 - std::ldexp(1.0, -27)),
                     std::vector<double>(31, 1.0 + std::ldexp(1.0, -27)), OutputStart::minus_one});
    return cases;
}

std::vector<double> output_start(OutputStart start, std::size_t count) {
    switch (start) {
        case OutputStart::zeros:
            return std::vector<double>(count, 0.0);
        case OutputStart::minus_one:
            return std::vector<double>(count, -1.0);
        case OutputStart::values:
        case OutputStart::values_with_minus_0: {
            std::mt19937_64 random(99);
            std::uniform_real_distribution<double> value(-0.5, 0.5);
            std::vector<double> out(count);
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = i % 5 == 0 ? 0.0 : value(random);
                if (start == OutputStart::values_with_minus_0 && i % 3 == 0) out[i] = -0.0;
            }
            return out;
        }
    }
    return {};
}

std::vector<KernelPath> fast_paths() {
    std::vector<KernelPath> paths;
    for (KernelPath path : {KernelPath::portable, KernelPath::avx2, KernelPath::avx512}) {
        if (sigkit::kernel_path_supported(path)) paths.push_back(path);
    }
    return paths;
}

std::vector<ZeroSkip> zero_skip_policies() { return {ZeroSkip::automatic, ZeroSkip::never, ZeroSkip::always}; }

std::string first_difference(const std::vector<double>& expected, const std::vector<double>& actual) {
    if (expected.size() != actual.size()) return "sizes differ";
    if (expected.empty() || std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)) == 0) {
        return "";
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        uint64_t e = 0, a = 0;
        std::memcpy(&e, &expected[i], sizeof e);
        std::memcpy(&a, &actual[i], sizeof a);
        if (e != a) {
            char text[160];
            std::snprintf(text, sizeof text, "first difference at %zu: expected %.17g (%016llx), got %.17g (%016llx)",
                          i, expected[i], static_cast<unsigned long long>(e), actual[i],
                          static_cast<unsigned long long>(a));
            return text;
        }
    }
    return "";
}

std::string sha256_of_doubles(const double* values, std::size_t count) {
    std::vector<unsigned char> bytes(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        uint64_t bits = 0;
        std::memcpy(&bits, &values[i], sizeof bits);
        for (int b = 0; b < 8; ++b) bytes[8 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    return sha256_hex(bytes.data(), bytes.size());
}

}  // namespace test_support
