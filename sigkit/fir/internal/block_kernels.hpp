#pragma once
// The innermost loops of the convolution engine, one set per instruction
// set. Each computes a fixed number of neighbouring outputs ("lanes") at
// once; every lane adds its own terms one at a time, multiply then add, in
// the order the reference loop uses.

#include <cstdint>

namespace sigkit::internal {

/// Dense block: for each lane k < lanes and for m = 0 .. order ascending,
/// with d = order - m,
///   out[k] = h[m] * rows[(d % step) * row_length + d / step + k] + out[k].
/// With step 1 this reads rows[d + k], a plain sliding window; with a larger
/// step `rows` holds the input split into `step` phases, so the lanes of one
/// tap are neighbours in memory.
using DenseBlock = void (*)(const double* rows, int64_t row_length, int32_t step, const double* h,
                            int32_t order, double* out);

/// Sparse block: for i = count - 1 down to 0, with j = nonzero[i],
///   out[k] = h_centre[centre - j + k] * x[j] + out[k]   for each lane k.
/// The indices ascend, so the terms are taken in descending j, which is
/// ascending tap index for every lane. `h_centre` points into a copy of the
/// coefficients with zeros on both sides, so lanes whose tap falls outside
/// the filter add h * 0.0 = +-0, a no-op under the zero-skip conditions.
using SparseBlock = void (*)(const int32_t* nonzero, int32_t count, const double* x, const double* h_centre,
                             int64_t centre, double* out);

struct BlockKernels {
    int32_t wide_lanes;    ///< outputs per wide block
    int32_t narrow_lanes;  ///< outputs per narrow block (for what the wide blocks leave)
    DenseBlock dense_wide;
    DenseBlock dense_narrow;
    SparseBlock sparse_wide;
    SparseBlock sparse_narrow;
};

/// The largest wide_lanes of any set (sizes the engine's padding).
constexpr int32_t max_wide_lanes = 64;

const BlockKernels& portable_kernels();

/// Null where the build has no such code (another CPU family or compiler).
/// Whether the running CPU can execute them is the caller's question.
const BlockKernels* avx2_kernels();
const BlockKernels* avx512_kernels();

}  // namespace sigkit::internal
