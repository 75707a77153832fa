#pragma once
// The resampler's inner loops, one set per instruction set. Not installed.
//
// A group is 8 consecutive outputs of one channel (one per vector lane).
// Its coefficient table has `rows` rows of 8 doubles: row t holds, for each
// lane, the coefficient that multiplies input frame top - t (top is the
// newest input any lane of the group reads), or 0 where that frame is
// outside the lane's taps. Row t ascending is tap index ascending for every
// lane, so each lane adds its terms in the definition's order; the zero
// entries add h * x = +-0, which leaves a running sum that is never -0.0
// unchanged as long as x is finite (the resampler sends groups that could
// meet an infinite or NaN input to the plain loop instead).
//
// One call computes `repeats` x `channels` groups that share the table:
// repeat r of channel c reads its inputs at
//   x_top[r * repeat_stride + c - t * frame_stride],  t = 0 .. rows - 1,
// and leaves its 8 sums in lanes[(r * channels + c) * 8 + 0 .. 7]. Every
// lane starts from +0.0 and takes each term as one multiply, rounded, then
// one add, rounded.

#include <cstdint>

namespace sigkit::internal {

using GroupKernel = void (*)(const double* table, int32_t rows, const double* x_top, int64_t repeat_stride,
                             int64_t frame_stride, int32_t repeats, int32_t channels, double* lanes);

/// Lanes per group; the table's row width.
constexpr int32_t group_lanes = 8;

/// The most repeats x channels one call takes (sizes the caller's lanes array).
constexpr int32_t max_group_batch = 64;

GroupKernel portable_group_kernel();

/// Null where the build has no such code; whether the CPU can run it is the
/// caller's question (kernel_path_supported).
GroupKernel avx2_group_kernel();
GroupKernel avx512_group_kernel();

}  // namespace sigkit::internal
