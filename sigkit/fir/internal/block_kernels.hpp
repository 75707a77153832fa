#pragma once
// The innermost loops of the convolution engine, one set per instruction
// set. Each block kernel computes a fixed number of neighbouring outputs
// ("lanes") at once; every lane adds its own terms one at a time, multiply
// then add, in the order the reference loop uses.

#include <cstdint>

namespace sigkit::internal {

/// Dense block: for each lane k < lanes and for m = 0 .. order ascending,
/// with d = order - m,
///   out[k] = h[m] * rows[(d % step) * row_length + d / step + k] + out[k].
/// With step 1 this reads rows[d + k], a plain sliding window; with a larger
/// step `rows` holds the input split into `step` phases, so the lanes of one
/// tap are neighbours in memory. For step > 1 the engine passes `rows`
/// 64-byte aligned, row_length a multiple of 8 and 8 readable doubles past
/// the last column any tap reads, and offsets block starts by the lane
/// count: the AVX-512 kernels (lane counts multiples of 8) load aligned.
using DenseBlock = void (*)(const double* rows, int64_t row_length, int32_t step, const double* h,
                            int32_t order, double* out);

/// Dense step-1 block of window_lanes outputs (window_phases accumulators
/// of one vector each, see BlockKernels) from an input split into
/// `phases` = window_phases rows,
/// rows[r * row_length + q] = x[phases * q + r] (x starting at the input
/// that output 0 reads at its last tap): for each output i and
/// m = 0 .. order ascending, out[i] = h[m] * x[i + order - m] + out[i].
/// Output phases * k + s sits in lane k of accumulator s, so consecutive taps
/// of neighbouring accumulators share one input vector, and each tap loads
/// one vector instead of one per accumulator.
using WindowBlock = void (*)(const double* rows, int64_t row_length, const double* h, int32_t order,
                             double* out);

/// Splits x[0 .. used) into `phases` rows, rows[r * row_length + q] =
/// x[q * phases + r]: the layout DenseBlock (phases = step) and WindowBlock
/// (phases = window_phases) read.
using SplitPhases = void (*)(const double* x, int64_t used, int32_t phases, int64_t row_length, double* rows);

/// Sparse block: for i = count - 1 down to 0, with j = nonzero[i],
///   out[k] = h_centre[centre - j + k] * x[j] + out[k]   for each lane k.
/// The indices ascend, so the terms are taken in descending j, which is
/// ascending tap index for every lane. `h_centre` points into a copy of the
/// coefficients with zeros on both sides, so lanes whose tap falls outside
/// the filter add h * 0.0 = +-0, a no-op under the zero-skip conditions.
using SparseBlock = void (*)(const int32_t* nonzero, int32_t count, const double* x, const double* h_centre,
                             int64_t centre, double* out);

/// Counts the non-zero and the non-finite values among x[0 .. count).
using ScanValues = void (*)(const double* x, int64_t count, int64_t* nonzero, int64_t* not_finite);

/// Whether any of x[0 .. count) is -0.0.
using HasNegativeZero = bool (*)(const double* x, int64_t count);

/// Writes, in ascending order, the indices j in [begin, end) whose x[j] is
/// not zero to list[0 ..] and returns how many; list has room for
/// end - begin + collect_slack entries.
using CollectNonzero = int64_t (*)(const double* x, int64_t begin, int64_t end, int32_t* list);
constexpr int64_t collect_slack = 16;

struct BlockKernels {
    int32_t wide_lanes;    ///< outputs per wide block
    int32_t narrow_lanes;  ///< outputs per narrow block (for what the wide blocks leave)
    DenseBlock dense_wide;
    DenseBlock dense_narrow;
    WindowBlock window;      ///< null where the set has none
    int32_t window_lanes;    ///< outputs per window block
    int32_t window_phases;   ///< accumulators per window block (lanes / vector width)
    SparseBlock sparse_wide;
    SparseBlock sparse_narrow;
    ScanValues scan_values;
    HasNegativeZero has_negative_zero;
    CollectNonzero collect_nonzero;
    SplitPhases split_phases;
};

/// The largest wide_lanes of any set (sizes the engine's padding).
constexpr int32_t max_wide_lanes = 64;

const BlockKernels& portable_kernels();

/// Null where the build has no such code (another CPU family or compiler).
/// Whether the running CPU can execute them is the caller's question.
const BlockKernels* avx2_kernels();
const BlockKernels* avx512_kernels();

/// Plain C++ helpers the sets share.
void scan_values_portable(const double* x, int64_t count, int64_t* nonzero, int64_t* not_finite);
bool has_negative_zero_portable(const double* x, int64_t count);
int64_t collect_nonzero_portable(const double* x, int64_t begin, int64_t end, int32_t* list);
void split_phases_portable(const double* x, int64_t used, int32_t phases, int64_t row_length, double* rows);

}  // namespace sigkit::internal
