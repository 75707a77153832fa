#pragma once
// The resampler's inner loops for runs of one phase, one set per
// instruction set. Not installed.
//
// Outputs k and k + L share their phase: the same taps, read from input
// frames M apart. Taking lane s of a vector as output k + s L (8 lanes,
// 8 consecutive periods), every lane has the same coefficient for tap t,
// and their inputs for that tap are frames f, f + M, ..., f + 7 M: 8
// consecutive samples of the input's residue class f mod M. With the input
// of a block of periods copied into its M residue streams (stream r holds
// frames r, r + M, r + 2 M, ... of the block, one channel after another),
// a tap is one coefficient broadcast to all lanes times 8 consecutive
// stream samples, then one add, and no lane carries a zero: each lane adds
// exactly its output's taps, in ascending order, starting from +0.0.
//
// One call computes, for each of `phases` phases p, `runs` x `channels`
// vectors of 8 sums: phase p has the taps [phase_first[p],
// phase_first[p + 1]) of `coefficients` and `offsets`, and its run u of
// channel c reads tap t's 8 samples at
//   stream[offsets[t] + c * channel_stride + u * 8 + 0 .. 7]
// and leaves its sums in lanes[p * phase_doubles + (u * channels + c) * 8
// + 0 .. 7]. A phase without taps gives +0.0. Each term is one multiply,
// rounded, then one add, rounded. Where a phase has few vectors, the
// kernels take several phases at once, so that the adds have independent
// chains to overlap; each lane still adds its own taps in ascending order.

#include <cstdint>

namespace sigkit::internal {

using PhaseKernel = void (*)(const double* coefficients, const int32_t* offsets, const int32_t* phase_first,
                             int32_t phases, const double* stream, int64_t channel_stride, int32_t runs,
                             int32_t channels, double* lanes, int64_t phase_doubles);

/// Lanes per run: the periods one vector of sums spans.
constexpr int32_t phase_lanes = 8;

/// The most runs x channels one call takes (sizes the caller's lanes array).
constexpr int32_t max_phase_batch = 64;

PhaseKernel portable_phase_kernel();

/// Null where the build has no such code; whether the CPU can run it is the
/// caller's question (kernel_path_supported).
PhaseKernel avx2_phase_kernel();
PhaseKernel avx512_phase_kernel();

}  // namespace sigkit::internal
