#pragma once
// Inputs on which every fast convolution path must give the plain loop's
// doubles bit for bit: ordinary signals, the awkward values of IEEE
// arithmetic, and the shapes that exercise the ends of the blocks.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sigkit/fir/internal/convolution.hpp"

namespace sigkit::internal {

/// Test names and messages show a path by its name.
inline void PrintTo(KernelPath path, std::ostream* out) { *out << kernel_path_name(path); }

}  // namespace sigkit::internal

namespace test_support {

/// A test that runs once per code path (TEST_P over KernelPath values),
/// skipped where this CPU lacks the path.
class OnEveryPath : public ::testing::TestWithParam<sigkit::KernelPath> {
protected:
    void SetUp() override {
        if (!sigkit::kernel_path_supported(GetParam())) GTEST_SKIP() << "this CPU lacks the path";
    }
};

/// Names the instances of an OnEveryPath test by their path.
struct PathName {
    std::string operator()(const ::testing::TestParamInfo<sigkit::KernelPath>& info) const {
        return sigkit::kernel_path_name(info.param);
    }
};

/// What the output array holds before the convolution adds into it.
enum class OutputStart {
    zeros,                ///< +0.0 everywhere, as the programs pass it
    values,               ///< random values, some +0.0, no -0.0
    values_with_minus_0,  ///< random values, with -0.0 among them
    minus_one,            ///< -1.0 everywhere
};

struct ExactnessCase {
    std::string name;
    std::vector<double> input;
    std::vector<double> coefficients;  ///< order = size - 1
    OutputStart start;
};

/// The table: noise with 10% exact zeros, all zeros, tiny and huge
/// magnitudes, a NaN and an infinity in the input, an infinite coefficient,
/// outputs that start at values including -0.0, a zero-stuffed signal,
/// inputs shorter than the filter, odd lengths and tap counts, and products
/// whose fused multiply-add would round differently. Callers add their own
/// swept signal.
std::vector<ExactnessCase> exactness_cases();

/// The 745-tap low-pass the programs resample with (cut-off 0.45 / 24,
/// order 744), designed with the library's Hann window and low-pass.
std::vector<double> resampling_lowpass();

/// A Hann-windowed low-pass of order `order` (even) with cut-off `cutoff`
/// cycles per sample.
std::vector<double> lowpass(double cutoff, int32_t order);

/// `low_count` samples of uniform noise in [-1, 1) with 23 zeros after
/// each, as an interpolation by 24 sees its input.
std::vector<double> zero_stuffed(std::size_t low_count, unsigned seed);

/// A sawtooth whose period shrinks from 384 to 55 samples, like the
/// programs' test signal.
std::vector<double> swept_sawtooth(std::size_t count);

/// `count` output values as `start` describes them (the same for every call).
std::vector<double> output_start(OutputStart start, std::size_t count);

/// The paths to compare with the reference: portable, and those of avx2 and
/// avx512 this CPU supports.
std::vector<sigkit::KernelPath> fast_paths();

/// Every zero-skip policy.
std::vector<sigkit::internal::ZeroSkip> zero_skip_policies();

/// "" when the two arrays hold the same bytes, else where and how they
/// first differ (index, both values and their bit patterns).
std::string first_difference(const std::vector<double>& expected, const std::vector<double>& actual);

/// SHA-256 of the doubles as little-endian IEEE 754 bytes.
std::string sha256_of_doubles(const double* values, std::size_t count);

}  // namespace test_support
