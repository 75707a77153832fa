#pragma once
// Cutting signals into blocks, and running a resampler or a stateful
// filter over them, for the tests that compare block-by-block output with
// whole-signal output.

#include <cstdint>
#include <vector>

#include "sigkit/fir/fir_stream.hpp"
#include "sigkit/resample/resampler.hpp"

namespace test_support {

/// Block sizes drawn at random from 1 .. largest until they add up to
/// `frames` (the same for the same seed).
std::vector<int64_t> random_partition(int64_t frames, int64_t largest, unsigned seed);

/// `count` samples of uniform noise in [-1, 1).
std::vector<double> noise(std::size_t count, unsigned seed);

/// Feeds `frames` (interleaved) to `resampler` in blocks of the given sizes,
/// then flushes; returns every output frame in order. Each call must
/// succeed, must write exactly the frames output_frames (or flush_frames)
/// announced, and must leave the rest of the output array alone (checked
/// with gtest assertions).
std::vector<double> run_blocks(sigkit::Resampler& resampler, const std::vector<double>& frames,
                               const std::vector<int64_t>& blocks);

/// The same for a stateful filter.
std::vector<double> run_blocks(sigkit::FirStream& stream, const std::vector<double>& frames,
                               const std::vector<int64_t>& blocks);

}  // namespace test_support
