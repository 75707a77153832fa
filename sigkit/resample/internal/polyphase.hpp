#pragma once
// The arithmetic of rational resampling: the definition, the polyphase
// arrangement of the coefficients that makes it fast, and the computation
// of any range of outputs from a buffer of input frames. Not installed.
//
// Output k of one channel (see resampler.hpp) is
//   y[k] = sum over m = 0 .. J ascending of h[m] * s[k M + J/2 - m],
// s the input with L - 1 zeros after each sample. Only the taps with
// k M + J/2 - m a multiple of L meet a real input sample: with
// p = k M + J/2, the phase phi = p mod L and top = floor(p / L), they are
// m = phi + j L, reading input frame top - j, for j = 0, 1, ... while
// m <= J. Leaving the others out changes nothing (h * 0 = +-0 for finite h,
// and a sum that starts at +0.0 never becomes -0.0 under round-to-nearest).
//
// The pattern of phases repeats every L outputs, during which the input
// advances by M frames. Outputs are taken in groups of 8 consecutive ones
// (the lanes of a vector); a "period" of S = q L outputs (q >= 1, chosen so
// that S is a multiple of 8 or nearly) is cut into ceil(S / 8) groups, and
// group g of every period has the same taps, relative to its own newest
// input frame. Each group g gets a table: row t holds, per lane, the
// coefficient for input frame top_g - t (zero where the lane has no tap),
// so that a kernel walks t upwards, broadcasting one input sample per row
// to all 8 lanes, and every lane still adds its own taps in ascending m.
// Where the lanes' inputs spread too far apart for that to pay (few taps per
// phase, a large M / L), or the table would be too large, the outputs are
// computed one at a time from a plain polyphase bank instead.
//
// Where a range holds whole runs of 8 periods of L outputs, a third form
// takes them (phase_kernels.hpp): lane s is output k + s L, all lanes of a
// vector share one phase and so each tap's coefficient, and their inputs
// are consecutive samples of one residue class of the input frames modulo
// M, which the block's input is first copied into. No lane carries a zero
// tap, so the short filters of a wide stage, where the groups' rows are a
// sixth to a third zeros, lose nothing to their edges. All three give the
// definition's doubles.

#include <cstdint>
#include <memory>

#include "sigkit/core/cpu.hpp"
#include "sigkit/core/internal/aligned_array.hpp"
#include "sigkit/resample/internal/group_kernels.hpp"
#include "sigkit/resample/internal/interleave_kernels.hpp"
#include "sigkit/resample/internal/phase_kernels.hpp"

namespace sigkit::internal {

/// floor(a / b) and ceil(a / b) for b > 0 and any sign of a.
inline int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

class PolyphaseFilter {
public:
    /// Arranges the `taps` coefficients (odd count, finite) for the ratio
    /// up / down (reduced, each at most 2^22). `phase_runs` allows the
    /// phase kernels where they pay (see build_phase_runs); they were
    /// measured to pay on a stage that reads the caller's input, not on one
    /// fed from the stage before, whose input is already in cache. False
    /// when out of memory.
    bool build(const double* h, int32_t taps, int64_t up, int64_t down, bool phase_runs = true);

    int64_t up() const { return up_; }
    int64_t down() const { return down_; }
    int32_t taps() const { return taps_; }
    const double* coefficients() const { return h_.data(); }
    int64_t half() const { return half_; }
    int64_t period_outputs() const { return period_outputs_; }
    int64_t period_inputs() const { return period_inputs_; }

    /// The newest input frame output k reads: floor((k M + J/2) / L).
    int64_t top(int64_t k) const;

    /// How many input frames before top(k) any output from k on may read,
    /// over the rows of the widest group: the history a stream keeps.
    int64_t reach() const { return reach_; }

    /// The first output whose newest input frame is `frame` or later:
    /// ceil((frame L - J/2) / M). Outputs below it have all their inputs
    /// among frames 0 .. frame - 1.
    int64_t first_output_reading(int64_t frame) const;

    /// Where a buffer of interleaved input frames sits: buffer[0] is the
    /// first sample of input frame `origin`.
    struct Frames {
        const double* buffer;
        int64_t origin;
        int32_t channels;
        const double* at(int64_t frame, int32_t channel) const {
            return buffer + (frame - origin) * channels + channel;
        }
    };

    /// Computes outputs [k_begin, k_end) of every channel into out[0 ..]
    /// (frame k at out[(k - k_begin) * channels]). The buffer must hold
    /// every frame those outputs read, from top(k_begin) - reach() to
    /// top(k_end - 1), zeros standing in for frames before the signal or
    /// after its end.
    ///
    /// The work goes in chunks of whole periods sized to stay in cache,
    /// each chunk group by group, so that one group's table serves every
    /// period of the chunk. A group that meets an infinite or NaN input
    /// sample where one of its lanes has a zero coefficient would make that
    /// lane NaN where the definition may say otherwise; such a lane cannot
    /// come out finite, so every output that does not is computed again the
    /// plain way, which touches only its own taps. A chunk that reads fewer
    /// input samples than it writes looks at its inputs once instead: when
    /// all are finite, its zero coefficients add only +-0 and its sums need
    /// no check. The reference path runs
    /// the definition itself for every output: all J + 1 taps, the zeros of
    /// s included (and frames outside the signal taken as the zeros the
    /// buffer holds there, which for finite coefficients is the same as
    /// leaving those terms out).
    ///
    /// `scratch`, when given, holds phase_scratch_doubles(x.channels)
    /// doubles (64-byte aligned) for the phase runs' block buffers, which
    /// the call otherwise allocates itself (and, failing that, leaves the
    /// runs to the groups). `far`: the outputs are written past the caches
    /// where the stores can stream (output_stores.hpp).
    void compute(const Frames& x, int64_t k_begin, int64_t k_end, double* out, KernelPath path,
                 double* scratch = nullptr, bool far = false) const;

    /// The doubles a call's phase runs use for `channels` channels (0
    /// without phase runs).
    int64_t phase_scratch_doubles(int32_t channels) const;

    /// Whether outputs go through the group kernels (for tests).
    bool grouped() const { return groups_ > 0; }

    /// Whether whole runs of 8 periods go through the phase kernels (for tests).
    bool phase_runs() const { return phase_first_ != nullptr; }

    /// Doubles held: the coefficients and their arrangement (the phase
    /// runs' offsets counted as the half doubles they take).
    int64_t stored_doubles() const {
        return h_.size() + table_.size() + bank_.size() + phase_coefficients_.size() +
               (phase_runs() ? (taps_ + up_ + 2) / 2 : 0);
    }

private:
    // One output as defined: every tap, the zeros of s included.
    double defined_output(const Frames& x, int32_t channel, int64_t k) const;
    // One output, the plain way: its taps in ascending order.
    double one_output(const Frames& x, int32_t channel, int64_t k) const;
    void direct_range(const Frames& x, int64_t k_begin, int64_t k_end, double* out, GroupKernel kernel, bool far) const;
    void grouped_range(const Frames& x, int64_t k_begin, int64_t k_end, int64_t out_first, double* out,
                       GroupKernel kernel, bool far) const;
    // Runs [0, runs) of 8 periods from period `first_period` on, into out
    // (output first_period L at out[0]), samples moved by `moves`; false,
    // with nothing written, when the block buffer cannot be had.
    bool phase_range(const Frames& x, int64_t first_period, int64_t runs, double* out, PhaseKernel kernel,
                     const InterleaveKernels& moves, double* scratch, bool far) const;
    // Runs a batch takes for `channels` channels.
    int64_t phase_batch(int32_t channels) const;
    // `inputs_finite`: every input frame the chunk reads is finite, so its
    // sums need no check.
    void grouped_chunk(const Frames& x, int64_t k_begin, int64_t k_end, int64_t out_first, double* out,
                       GroupKernel kernel, bool inputs_finite, bool far) const;
    bool build_groups();
    bool build_bank();
    bool build_phase_runs();

    int64_t up_ = 1, down_ = 1;
    int32_t taps_ = 0;
    int64_t half_ = 0;
    AlignedArray h_;
    int64_t reach_ = 0;

    // Periods of S outputs and S_in input frames.
    int64_t period_outputs_ = 0, period_inputs_ = 0;

    // Grouped form: groups_ tables, group g at table_[table_start_[g]],
    // rows_[g] rows; lane s of group g has its taps on rows
    // [first_row, last_row] and reads frames relative to top_offset_[g].
    int32_t groups_ = 0;
    AlignedArray table_;
    struct Group {
        int64_t table_start;
        int32_t rows;
        int32_t valid_lanes;
        int64_t top_offset;  // newest input frame of the group, relative to its period's first input frame
        int32_t first_row[group_lanes];
        int32_t last_row[group_lanes];
    };
    std::unique_ptr<Group[]> group_info_;

    // Plain form: phase phi's taps at bank_[phi * bank_width_ + j].
    AlignedArray bank_;
    int64_t bank_width_ = 0;

    // Phase runs: output o of a period (0 <= o < L) has the taps
    // [phase_first_[o], phase_first_[o + 1]) of phase_coefficients_, tap t
    // reading its lanes' samples at phase_offsets_[t] in a block's buffer.
    // A block covers phase_block_runs_ runs of 8 periods; its buffer holds
    // M residue streams of phase_stream_ samples per channel, stream r
    // sample q being frame P0 M + phase_low_ + q M + r (P0 the block's first
    // period), filled from frame P0 M + phase_reads_from_ to (P0 + 8 n - 1)
    // M + phase_reads_to_ (n its runs): every frame the block's outputs read.
    AlignedArray phase_coefficients_;
    std::unique_ptr<int32_t[]> phase_offsets_;
    std::unique_ptr<int32_t[]> phase_first_;
    int64_t phase_low_ = 0, phase_reads_from_ = 0, phase_reads_to_ = 0;
    int64_t phase_block_runs_ = 0, phase_stream_ = 0;
};

}  // namespace sigkit::internal
