// The library's FFT and the FFT stage built on it: against a direct DFT in
// long double, inverse after forward, every vector path against the plain
// loop bit for bit, and the stage against the direct sums it stands for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "sigkit/resample/internal/seam.hpp"
#include "tests/support/exactness_cases.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::KernelPath;
using sigkit::internal::Fft;
using sigkit::internal::FftConvolution;

struct Complex {
    std::vector<double> re, im;
};

Complex noise_pair(int64_t n, unsigned seed) {
    return {test_support::noise(static_cast<std::size_t>(n), seed),
            test_support::noise(static_cast<std::size_t>(n), seed + 1000)};
}

// The transforms of every size the stages use and beyond, against a direct
// DFT in long double (twiddles from the C library's long double sine:
// independent of the double-double ones). Radix 2 in double loses about
// log2(n) roundings of the largest magnitude: the bound is 2 log2(n) ulp of
// sum |x|, where a wrong twiddle or butterfly is off by the signal itself.
TEST(Fft, MatchesTheDirectTransformAndInvertsItself) {
    for (int32_t log2 = 1; log2 <= 13; ++log2) {
        SCOPED_TRACE(log2);
        Fft fft;
        ASSERT_TRUE(fft.build(log2));
        const int64_t n = fft.size();
        const Complex x = noise_pair(n, 7 + log2);
        Complex y = x;
        fft.forward(y.re.data(), y.im.data(), KernelPath::reference);

        long double magnitude = 0;
        for (int64_t j = 0; j < n; ++j) magnitude += std::fabs(x.re[j]) + std::fabs(x.im[j]);
        const long double bound = 2.0L * log2 * magnitude * 0x1p-53L;
        const long double two_pi = 6.283185307179586476925286766559L;
        const int64_t checked = log2 <= 10 ? n : 64;  // the larger sizes at a sample of bins
        for (int64_t s = 0; s < checked; ++s) {
            const int64_t k = s * (n / checked);
            long double sr = 0, si = 0;
            for (int64_t j = 0; j < n; ++j) {
                const long double angle = -two_pi * static_cast<long double>((j * k) % n) / n;
                const long double c = std::cos(angle), sn = std::sin(angle);
                sr += x.re[j] * c - x.im[j] * sn;
                si += x.re[j] * sn + x.im[j] * c;
            }
            const int64_t at = sigkit::internal::bit_reversed(k, log2);
            ASSERT_LE(std::fabs(y.re[at] - sr), bound) << "bin " << k;
            ASSERT_LE(std::fabs(y.im[at] - si), bound) << "bin " << k;
        }

        fft.inverse(y.re.data(), y.im.data(), KernelPath::reference);
        double worst = 0;
        for (int64_t j = 0; j < n; ++j) {
            worst = std::max(worst, std::fabs(y.re[j] / static_cast<double>(n) - x.re[j]));
            worst = std::max(worst, std::fabs(y.im[j] / static_cast<double>(n) - x.im[j]));
        }
        EXPECT_LE(worst, 4.0 * log2 * 0x1p-52 * static_cast<double>(magnitude) / static_cast<double>(n) * 8.0);
    }
}

class FftOnPath : public test_support::OnEveryPath {};

// Every size from 2 to 2^16, both directions, with IEEE's awkward values
// among ordinary ones: the vector passes give the plain loop's bits.
TEST_P(FftOnPath, GivesThePlainLoopsBits) {
    for (int32_t log2 = 1; log2 <= Fft::max_log2; ++log2) {
        SCOPED_TRACE(log2);
        Fft fft;
        ASSERT_TRUE(fft.build(log2));
        const int64_t n = fft.size();
        Complex plain = noise_pair(n, 100 + log2);
        plain.re[n / 3] = 1e300;
        plain.im[n / 2] = -0.0;
        plain.re[n - 1] = 4.9e-324;
        Complex fast = plain;
        fft.forward(plain.re.data(), plain.im.data(), KernelPath::reference);
        fft.forward(fast.re.data(), fast.im.data(), GetParam());
        ASSERT_EQ(std::memcmp(plain.re.data(), fast.re.data(), n * sizeof(double)), 0);
        ASSERT_EQ(std::memcmp(plain.im.data(), fast.im.data(), n * sizeof(double)), 0);
        fft.inverse(plain.re.data(), plain.im.data(), KernelPath::reference);
        fft.inverse(fast.re.data(), fast.im.data(), GetParam());
        ASSERT_EQ(std::memcmp(plain.re.data(), fast.re.data(), n * sizeof(double)), 0);
        ASSERT_EQ(std::memcmp(plain.im.data(), fast.im.data(), n * sizeof(double)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FftOnPath,
                         ::testing::Values(KernelPath::portable, KernelPath::avx2, KernelPath::avx512),
                         test_support::PathName());

// The stage, both directions and both parities of J/2, against the direct
// sums of the same filter (the one-stage definition) within FFT round-off,
// on every path bit for bit equal to the plain loop, over output ranges cut
// anywhere, for one, two (taken through the frame together) and three
// channels; a NaN and an infinity spoil only the outputs whose span they
// are in, which then equal the direct sums exactly, and only in their own
// channel.
TEST(FftConvolution, IsTheDirectSumsUpToRoundOffOnEveryPath) {
    struct Shape {
        int64_t up, down;
        int32_t taps;
    };
    for (const Shape shape : {Shape{2, 1, 423}, Shape{1, 2, 423}, Shape{2, 1, 421}, Shape{1, 2, 421},
                              Shape{2, 1, 31}, Shape{1, 2, 33}}) {
        std::vector<double> h = test_support::noise(static_cast<std::size_t>(shape.taps), 3);
        for (double& v : h) v *= 0.05;
        FftConvolution stage;
        ASSERT_TRUE(FftConvolution::suits(shape.taps, shape.up, shape.down));
        ASSERT_TRUE(stage.build(h.data(), shape.taps, shape.up, shape.down));
        const int64_t frames = 5 * stage.period_inputs() + 77;
        const int64_t outputs = (frames * shape.up + shape.down - 1) / shape.down;

        for (const int32_t channels : {1, 2, 3}) {
            SCOPED_TRACE(::testing::Message() << shape.up << "/" << shape.down << " taps " << shape.taps << ", "
                                              << channels << " channels");
            std::vector<std::vector<double>> x;
            for (int32_t c = 0; c < channels; ++c) {
                x.push_back(test_support::noise(static_cast<std::size_t>(frames), 11 + c));
            }
            for (const bool spoiled : {false, true}) {
                if (spoiled) {
                    x[0][frames / 2] = std::numeric_limits<double>::quiet_NaN();
                    x[channels - 1][frames / 5] = -std::numeric_limits<double>::infinity();
                }
                // The interleaved signal with the zeros around it that the
                // frames read.
                const int64_t pad = stage.reach() + stage.look_ahead() + 16;
                std::vector<double> padded(static_cast<std::size_t>((frames + 2 * pad) * channels), 0.0);
                for (int64_t i = 0; i < frames; ++i) {
                    for (int32_t c = 0; c < channels; ++c) padded[(pad + i) * channels + c] = x[c][i];
                }
                const sigkit::internal::PolyphaseFilter::Frames at{padded.data(), -pad, channels};

                std::vector<double> plain(static_cast<std::size_t>(outputs * channels));
                stage.compute(at, 0, outputs, plain.data(), KernelPath::reference);
                std::vector<double> direct(static_cast<std::size_t>(outputs));
                for (int32_t c = 0; c < channels; ++c) {
                    sigkit::internal::resample_definition(x[c].data(), frames, h.data(), shape.taps, shape.up,
                                                          shape.down, direct.data());
                    double scale = 0;
                    for (double v : direct) scale = std::isfinite(v) ? std::max(scale, std::fabs(v)) : scale;
                    for (int64_t k = 0; k < outputs; ++k) {
                        const double got = plain[k * channels + c];
                        if (!std::isfinite(direct[k]) || !std::isfinite(got)) {
                            ASSERT_EQ(std::memcmp(&got, &direct[k], sizeof(double)), 0) << "channel " << c << " " << k;
                        } else {
                            ASSERT_NEAR(got, direct[k], scale * 1e-13) << "channel " << c << " " << k;
                        }
                    }
                }
                for (const KernelPath path : {KernelPath::portable, KernelPath::avx2, KernelPath::avx512}) {
                    if (!sigkit::kernel_path_supported(path)) continue;
                    std::vector<double> fast(static_cast<std::size_t>(outputs * channels));
                    for (int64_t a = 0; a < outputs;) {  // ranges of awkward lengths
                        const int64_t b = std::min(outputs, a + 1 + (a * 7919) % 1500);
                        stage.compute(at, a, b, fast.data() + a * channels, path);
                        a = b;
                    }
                    ASSERT_EQ(std::memcmp(plain.data(), fast.data(), plain.size() * sizeof(double)), 0)
                        << sigkit::kernel_path_name(path);
                }
            }
        }
    }
}

}  // namespace
