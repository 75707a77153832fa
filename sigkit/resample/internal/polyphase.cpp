#include "sigkit/resample/internal/polyphase.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "sigkit/resample/internal/finite_bits.hpp"
#include "sigkit/resample/internal/interleave_kernels.hpp"
#include "sigkit/resample/internal/output_stores.hpp"
#include "sigkit/resample/internal/seam.hpp"

namespace sigkit::internal {

namespace {

// The grouped form is used while its tables and their descriptions stay
// within this many bytes (128 MiB); beyond, the plain bank (about the size
// of the filter) serves.
constexpr int64_t max_grouped_bytes = int64_t{1} << 27;

// Periods of q L outputs, q from 1 to 8: the smallest q that cuts the period
// into groups of 8 with at most 1/16 of the lanes idle, else the q that
// idles the fewest.
int64_t period_multiple(int64_t up) {
    int64_t best = 1;
    double best_waste = 1.0;
    for (int64_t q = 1; q <= 8; ++q) {
        const int64_t outputs = q * up;
        const double waste =
            static_cast<double>(ceil_div(outputs, group_lanes) * group_lanes - outputs) / static_cast<double>(outputs);
        if (waste <= 1.0 / 16) return q;
        if (waste < best_waste) {
            best = q;
            best_waste = waste;
        }
    }
    return best;
}

// Phases one call of a phase kernel takes at most: enough to fill the
// registers where a batch holds one run of one or two channels, and few
// enough that the next block's prefetch comes in small shares.
constexpr int64_t phases_a_call = 8;

// Interleaves the sums of one group of every channel into the output:
// lanes[c * 8 + s] is output s of channel c. `far`: past the caches, where
// the stores can stream (one or two channels).
void scatter(const double* __restrict lanes, int32_t channels, int32_t valid, double* __restrict out, bool far) {
    if (far && streams_at(out) && (channels == 2 || (channels == 1 && valid % 2 == 0))) {
        if (channels == 1) {
            for (int32_t s = 0; s < valid; s += 2) stream_pair(out + s, lanes[s], lanes[s + 1]);
        } else {
            for (int32_t s = 0; s < valid; ++s) stream_pair(out + 2 * s, lanes[s], lanes[group_lanes + s]);
        }
        return;
    }
    if (channels == 1) {
        for (int32_t s = 0; s < valid; ++s) out[s] = lanes[s];
        return;
    }
    if (channels == 2) {
        for (int32_t s = 0; s < valid; ++s) {
            out[2 * s] = lanes[s];
            out[2 * s + 1] = lanes[group_lanes + s];
        }
        return;
    }
    for (int32_t s = 0; s < valid; ++s) {
        for (int32_t c = 0; c < channels; ++c) out[s * channels + c] = lanes[c * group_lanes + s];
    }
}

// Writes `runs` runs of 8 periods in output order: lane s of run v, phase
// o, channel c (at sums[((o runs + v) channels + c) 8 + s]) is output
// (8 v + s) L + o of the runs. `far`: past the caches, where the stores can
// stream (two channels).
void write_runs(const double* __restrict sums, int32_t runs, int64_t up, int32_t channels, double* __restrict frames,
                bool far, const InterleaveKernels& kernels) {
    const int64_t phase_doubles = int64_t{runs} * channels * phase_lanes;
    const int64_t ways = up * channels;
    if (ways == 1 || ways == 2 || ways == 4) {
        // A run's outputs interleave its L C vectors (phase o, channel c
        // the (o C + c)th), 8 doubles each.
        for (int32_t v = 0; v < runs; ++v, frames += phase_lanes * ways) {
            const double* p[4];
            for (int64_t w = 0; w < ways; ++w) {
                p[w] = sums + ((w / channels * runs + v) * channels + w % channels) * phase_lanes;
            }
            if (ways == 1 && far) {
                copy_streaming(p[0], phase_lanes, frames);
            } else if (ways == 1) {
                std::copy(p[0], p[0] + phase_lanes, frames);
            } else if (ways == 2) {
                kernels.interleave2(p[0], p[1], phase_lanes, frames, far);
            } else {
                kernels.interleave4(p[0], p[1], p[2], p[3], phase_lanes, frames, far);
            }
        }
        return;
    }
    if (far && channels == 2 && streams_at(frames)) {
        for (int32_t v = 0; v < runs; ++v) {
            for (int32_t s = 0; s < phase_lanes; ++s) {
                const double* lane = sums + int64_t{v} * channels * phase_lanes + s;
                for (int64_t o = 0; o < up; ++o, lane += phase_doubles, frames += 2) {
                    stream_pair(frames, lane[0], lane[phase_lanes]);
                }
            }
        }
        return;
    }
    for (int32_t v = 0; v < runs; ++v) {
        for (int32_t s = 0; s < phase_lanes; ++s) {
            const double* lane = sums + int64_t{v} * channels * phase_lanes + s;
            if (channels == 1) {
                for (int64_t o = 0; o < up; ++o, lane += phase_doubles) *frames++ = *lane;
            } else if (channels == 2) {
                for (int64_t o = 0; o < up; ++o, lane += phase_doubles, frames += 2) {
                    frames[0] = lane[0];
                    frames[1] = lane[phase_lanes];
                }
            } else {
                for (int64_t o = 0; o < up; ++o, lane += phase_doubles) {
                    for (int32_t c = 0; c < channels; ++c) *frames++ = lane[c * phase_lanes];
                }
            }
        }
    }
}

}  // namespace

void resample_definition(const double* input, int64_t input_frames, const double* h, int32_t taps, int64_t up,
                         int64_t down, double* output) {
    const int64_t stuffed = input_frames * up;
    const int64_t outputs = ceil_div(stuffed, down);
    const int64_t half = (taps - 1) / 2;
    for (int64_t k = 0; k < outputs; ++k) {
        double sum = 0.0;
        for (int64_t m = 0; m < taps; ++m) {
            const int64_t idx = k * down + half - m;
            if (idx < 0 || idx >= stuffed) continue;
            const double s = idx % up == 0 ? input[idx / up] : 0.0;
            sum = h[m] * s + sum;
        }
        output[k] = sum;
    }
}

bool PolyphaseFilter::build(const double* h, int32_t taps, int64_t up, int64_t down, bool phase_runs) {
    up_ = up;
    down_ = down;
    taps_ = taps;
    half_ = (taps - 1) / 2;
    if (!h_.allocate(taps)) return false;
    std::copy(h, h + taps, h_.data());

    const int64_t per_phase = ceil_div(taps, up);
    // How far apart the newest inputs of a group's first and last lane lie.
    const int64_t spread = ceil_div(7 * down, up) + 1;
    const int64_t q = period_multiple(up);
    const bool worth_grouping = spread <= per_phase + 16;
    const int64_t outputs = q * up;
    const int64_t grouped_bytes = outputs * (per_phase + spread + 1) * int64_t{sizeof(double)} +
                                  ceil_div(outputs, group_lanes) * int64_t{sizeof(Group)};
    const bool table_fits = grouped_bytes <= max_grouped_bytes;
    bool built = false;
    if (worth_grouping && table_fits) {
        period_outputs_ = q * up;
        period_inputs_ = q * down;
        built = build_groups();
    } else {
        period_outputs_ = up;
        period_inputs_ = down;
        built = build_bank();
    }
    return built && (!phase_runs || build_phase_runs());
}

bool PolyphaseFilter::build_phase_runs() {
    phase_first_.reset();
    const int64_t up = up_, down = down_;
    // Where phase runs pay, measured: going down (M > L), where a group's
    // lanes spread over 7 M / L more input frames than one output reads;
    // with at most 160 taps per output (beyond, a phase's samples no longer
    // stay in the first level cache, and the groups' edges cost little);
    // with more taps than M (a block copies its input once, M / L frames
    // per output); and with L at most 4, where a batch of runs holds many
    // periods, or else where the groups' rows are at least a sixth zeros
    // or the outputs would go one at a time. Going up, or with a larger L
    // and fewer zeros, the groups are as fast or faster. The arrangement
    // takes about the filter's size again.
    if (down <= up || taps_ < down || ceil_div(taps_, up) > 160) return true;
    const int64_t group_terms = table_.size();
    const int64_t real_terms = period_outputs_ / up * taps_;
    if (up > 4 && groups_ > 0 && 6 * (group_terms - real_terms) < group_terms) return true;
    if (int64_t{taps_} * 12 + (up + 1) * 4 > max_grouped_bytes) return true;
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (int64_t o = 0; o < up; ++o) {
        const int64_t position = o * down + half_;
        const int64_t phase = position % up;
        if (phase >= taps_) continue;
        const int64_t count = (taps_ - 1 - phase) / up + 1;
        low = std::min(low, position / up - count + 1);
        high = std::max(high, position / up);
    }
    if (low > high) return true;
    phase_low_ = floor_div(low, down) * down;
    phase_reads_from_ = low;
    phase_reads_to_ = high;
    // About 4096 input frames a block, at least one run of 8 periods.
    phase_block_runs_ = std::max<int64_t>(1, 4096 / (phase_lanes * down));
    // A stream keeps a block's streams for every thread (phase_scratch_doubles):
    // at most 512 KiB of them a channel, which only a huge M passes.
    phase_stream_ = phase_block_runs_ * phase_lanes + (high - phase_low_) / down + 1;
    if (down * phase_stream_ > (int64_t{1} << 16)) return true;

    if (!phase_coefficients_.allocate(taps_)) return false;
    phase_offsets_.reset(new (std::nothrow) int32_t[taps_]);
    std::unique_ptr<int32_t[]> first(new (std::nothrow) int32_t[up + 1]);
    if (!phase_offsets_ || !first) return false;
    int32_t index = 0;
    for (int64_t o = 0; o < up; ++o) {
        first[o] = index;
        const int64_t position = o * down + half_;
        const int64_t phase = position % up;
        for (int64_t m = phase; m < taps_; m += up, ++index) {
            // Tap m reads frame top - t (t = (m - phase) / L), d frames above
            // the block's lowest stream frame.
            const int64_t d = position / up - (m - phase) / up - phase_low_;
            phase_coefficients_[index] = h_[m];
            phase_offsets_[index] = static_cast<int32_t>(d % down * phase_stream_ + d / down);
        }
    }
    first[up] = index;
    phase_first_ = std::move(first);
    return true;
}

bool PolyphaseFilter::build_groups() {
    const int64_t count = ceil_div(period_outputs_, group_lanes);
    groups_ = static_cast<int32_t>(count);
    group_info_.reset(new (std::nothrow) Group[count]);
    if (!group_info_) return false;
    const int64_t order = taps_ - 1;

    int64_t total_rows = 0;
    for (int64_t g = 0; g < count; ++g) {
        Group& group = group_info_[g];
        const int64_t first = g * group_lanes;
        group.valid_lanes = static_cast<int32_t>(std::min<int64_t>(group_lanes, period_outputs_ - first));
        const int64_t newest = (first + group.valid_lanes - 1) * down_ + half_;
        group.top_offset = newest / up_;
        int32_t rows = 0;
        for (int32_t s = 0; s < group_lanes; ++s) {
            group.first_row[s] = 1;
            group.last_row[s] = 0;
            if (s >= group.valid_lanes) continue;
            // Lane s reads frame top_offset - t with tap a + t L.
            const int64_t a = (first + s) * down_ + half_ - group.top_offset * up_;
            const int64_t first_row = ceil_div(-a, up_);
            const int64_t last_row = floor_div(order - a, up_);
            if (first_row > last_row) continue;  // no tap reaches a real sample: the output is +0.0
            group.first_row[s] = static_cast<int32_t>(first_row);
            group.last_row[s] = static_cast<int32_t>(last_row);
            rows = std::max(rows, static_cast<int32_t>(last_row + 1));
        }
        group.rows = rows;
        group.table_start = total_rows * group_lanes;
        total_rows += rows;
        reach_ = std::max<int64_t>(reach_, rows);
    }

    if (!table_.allocate(total_rows * group_lanes)) return false;
    for (int64_t g = 0; g < count; ++g) {
        const Group& group = group_info_[g];
        const int64_t first = g * group_lanes;
        for (int32_t s = 0; s < group.valid_lanes; ++s) {
            const int64_t a = (first + s) * down_ + half_ - group.top_offset * up_;
            for (int64_t t = group.first_row[s]; t <= group.last_row[s]; ++t) {
                table_[group.table_start + t * group_lanes + s] = h_[a + t * up_];
            }
        }
    }
    return true;
}

bool PolyphaseFilter::build_bank() {
    groups_ = 0;
    bank_width_ = ceil_div(taps_, up_);
    reach_ = bank_width_;
    if (!bank_.allocate(up_ * bank_width_)) return false;
    for (int64_t m = 0; m < taps_; ++m) bank_[(m % up_) * bank_width_ + m / up_] = h_[m];
    return true;
}

int64_t PolyphaseFilter::top(int64_t k) const {
    const int64_t period = floor_div(k, period_outputs_);
    const int64_t offset = k - period * period_outputs_;
    return period * period_inputs_ + (offset * down_ + half_) / up_;
}

int64_t PolyphaseFilter::first_output_reading(int64_t frame) const {
    const int64_t period = floor_div(frame, period_inputs_);
    const int64_t offset = frame - period * period_inputs_;
    return period * period_outputs_ + ceil_div(offset * up_ - half_, down_);
}

double PolyphaseFilter::defined_output(const Frames& x, int32_t channel, int64_t k) const {
    const int64_t period = floor_div(k, period_outputs_);
    const int64_t offset = k - period * period_outputs_;
    double sum = 0.0;
    for (int64_t m = 0; m < taps_; ++m) {
        // Position of tap m in the zero-stuffed signal, relative to the
        // period's first input frame times L.
        const int64_t position = offset * down_ + half_ - m;
        const int64_t frame = floor_div(position, up_);
        const double s = position - frame * up_ == 0 ? *x.at(period * period_inputs_ + frame, channel) : 0.0;
        sum = h_[m] * s + sum;
    }
    return sum;
}

double PolyphaseFilter::one_output(const Frames& x, int32_t channel, int64_t k) const {
    const int64_t period = floor_div(k, period_outputs_);
    const int64_t offset = k - period * period_outputs_;
    double sum = 0.0;
    if (groups_ > 0) {
        const Group& group = group_info_[offset / group_lanes];
        const auto lane = static_cast<int32_t>(offset % group_lanes);
        const int64_t newest = period * period_inputs_ + group.top_offset;
        const double* coefficients = table_.data() + group.table_start + lane;
        for (int64_t t = group.first_row[lane]; t <= group.last_row[lane]; ++t) {
            sum = coefficients[t * group_lanes] * *x.at(newest - t, channel) + sum;
        }
    } else {
        const int64_t position = offset * down_ + half_;
        const int64_t phase = position % up_;
        const int64_t newest = period * period_inputs_ + position / up_;
        const int64_t count = phase < taps_ ? (taps_ - 1 - phase) / up_ + 1 : 0;
        const double* coefficients = bank_.data() + phase * bank_width_;
        for (int64_t j = 0; j < count; ++j) sum = coefficients[j] * *x.at(newest - j, channel) + sum;
    }
    return sum;
}

int64_t PolyphaseFilter::phase_batch(int32_t channels) const {
    // As many runs as the kernels batch, while their sums (8 L channels
    // doubles a run) stay within 32 KiB.
    const int64_t run_doubles = int64_t{phase_lanes} * up_ * channels;
    return std::max<int64_t>(1, std::min<int64_t>(max_phase_batch / channels, 4096 / run_doubles));
}

int64_t PolyphaseFilter::phase_scratch_doubles(int32_t channels) const {
    if (!phase_runs()) return 0;
    // The streams, then the sums at the next multiple of 8 doubles.
    const int64_t streams = ceil_div(down_ * phase_stream_ * channels, 8) * 8;
    return streams + phase_batch(channels) * phase_lanes * up_ * channels;
}

void PolyphaseFilter::compute(const Frames& x, int64_t k_begin, int64_t k_end, double* out, KernelPath path,
                              double* scratch, bool far) const {
    if (k_end <= k_begin) return;
    const int32_t channels = x.channels;
    if (path == KernelPath::reference) {
        for (int64_t k = k_begin; k < k_end; ++k) {
            for (int32_t c = 0; c < channels; ++c) out[(k - k_begin) * channels + c] = defined_output(x, c, k);
        }
        return;
    }
    const bool avx512 = path == KernelPath::avx512 && kernel_path_supported(path);
    const bool avx2 = path == KernelPath::avx2 && kernel_path_supported(path);
    GroupKernel kernel = nullptr;
    if (groups_ > 0) kernel = avx512 ? avx512_group_kernel() : avx2 ? avx2_group_kernel() : portable_group_kernel();

    // Whole runs of 8 periods inside the range go to the phase kernels, the
    // outputs before and after them as below.
    if (phase_runs()) {
        const int64_t first_period = ceil_div(k_begin, up_);
        const int64_t runs = (floor_div(k_end, up_) - first_period) / phase_lanes;
        const int64_t runs_begin = first_period * up_, runs_end = runs_begin + runs * phase_lanes * up_;
        const PhaseKernel phase_kernel = avx512 ? avx512_phase_kernel()
                                         : avx2 ? avx2_phase_kernel()
                                                : portable_phase_kernel();
        if (runs > 0 && phase_kernel != nullptr &&
            phase_range(x, first_period, runs, out + (runs_begin - k_begin) * channels, phase_kernel,
                        interleave_kernels(path), scratch, far)) {
            direct_range(x, k_begin, runs_begin, out, kernel, far);
            direct_range(x, runs_end, k_end, out + (runs_end - k_begin) * channels, kernel, far);
            if (far) finish_streaming();
            return;
        }
    }
    direct_range(x, k_begin, k_end, out, kernel, far);
    if (far) finish_streaming();
}

bool PolyphaseFilter::phase_range(const Frames& x, int64_t first_period, int64_t runs, double* out, PhaseKernel kernel,
                                  const InterleaveKernels& moves, double* scratch, bool far) const {
    const int32_t channels = x.channels;
    const int64_t channel_stride = down_ * phase_stream_;
    const int64_t run_doubles = int64_t{phase_lanes} * up_ * channels;
    const int64_t batch = phase_batch(channels);
    AlignedArray own;
    if (scratch == nullptr) {
        if (!own.allocate(phase_scratch_doubles(channels))) return false;
        scratch = own.data();
    }
    double* const buffer = scratch;
    double* const sums = scratch + ceil_div(channel_stride * channels, 8) * 8;
    for (int64_t run = 0; run < runs; run += phase_block_runs_) {
        const int64_t block_runs = std::min(phase_block_runs_, runs - run);
        const int64_t p0 = first_period + run * phase_lanes;
        // The block's input, split into its residue streams: sample q of
        // stream r is frame p0 M + low + q M + r, for the frames
        // rel_first .. rel_last past p0 M + low. With few residues, stream
        // by stream; with many, frame by frame in order (a stream's samples
        // lie M frames apart, a cache line each).
        const int64_t rel_first = phase_reads_from_ - phase_low_;
        const int64_t rel_last = (block_runs * phase_lanes - 1) * down_ + phase_reads_to_ - phase_low_;
        const double* first_frame = x.at(p0 * down_ + phase_reads_from_, 0);
        auto stream_count = [&](int64_t rel) { return rel <= rel_last ? (rel_last - rel) / down_ + 1 : 0; };
        const int64_t ways = down_ * channels;
        if ((ways == 2 || ways == 4 || ways == 6) && rel_last - rel_first + 1 >= ways) {
            // Sample j of the block goes to the (j mod M C)th of its M C
            // streams (residue j / C, channel j mod C): one pass, as far as
            // every stream goes, then the last samples of the longer ones.
            double* to[6];
            int64_t shortest = INT64_MAX;
            for (int64_t w = 0; w < ways; ++w) {
                const int64_t rel = rel_first + w / channels;
                to[w] = buffer + w % channels * channel_stride + rel % down_ * phase_stream_ + rel / down_;
                shortest = std::min(shortest, stream_count(rel));
            }
            if (ways == 2) {
                (void)moves.deinterleave2(first_frame, shortest, to[0], to[1]);
            } else if (ways == 4) {
                (void)moves.deinterleave4(first_frame, shortest, to[0], to[1], to[2], to[3]);
            } else {
                (void)moves.deinterleave6(first_frame, shortest, to);
            }
            for (int64_t w = 0; w < ways; ++w) {
                for (int64_t i = shortest; i < stream_count(rel_first + w / channels); ++i) {
                    to[w][i] = first_frame[i * ways + w];
                }
            }
        } else if (down_ <= 16) {
            for (int64_t rel = rel_first; rel < rel_first + down_ && rel <= rel_last; ++rel) {
                const int64_t count = (rel_last - rel) / down_ + 1;
                const double* source = first_frame + (rel - rel_first) * channels;
                const int64_t step = down_ * channels;
                for (int32_t c = 0; c < channels; ++c) {
                    double* slot = buffer + c * channel_stride + rel % down_ * phase_stream_ + rel / down_;
                    for (int64_t i = 0; i < count; ++i) slot[i] = source[i * step + c];
                }
            }
        } else {
            for (int64_t q = rel_first / down_; q <= rel_last / down_; ++q) {
                const int64_t r_begin = q == rel_first / down_ ? rel_first % down_ : 0;
                const int64_t r_end = q == rel_last / down_ ? rel_last % down_ + 1 : down_;
                const double* source = x.at(p0 * down_ + phase_low_ + q * down_ + r_begin, 0);
                double* slot = buffer + r_begin * phase_stream_ + q;
                if (channels == 1) {
                    for (int64_t r = r_begin; r < r_end; ++r, slot += phase_stream_) *slot = *source++;
                } else if (channels == 2) {
                    for (int64_t r = r_begin; r < r_end; ++r, slot += phase_stream_, source += 2) {
                        slot[0] = source[0];
                        slot[channel_stride] = source[1];
                    }
                } else {
                    for (int64_t r = r_begin; r < r_end; ++r, slot += phase_stream_) {
                        for (int32_t c = 0; c < channels; ++c) slot[c * channel_stride] = *source++;
                    }
                }
            }
        }
        // The next block's input is on its way from memory while this one
        // computes: a share of its cache lines asked for at each kernel call.
        const char* next = nullptr;
        int64_t next_bytes = 0, next_share = 0;
        if (run + block_runs < runs) {
            const int64_t next_runs = std::min(phase_block_runs_, runs - run - block_runs);
            const int64_t next_p0 = p0 + block_runs * phase_lanes;
            const int64_t next_to = (next_p0 + next_runs * phase_lanes - 1) * down_ + phase_reads_to_;
            const int64_t next_from = std::max(next_p0 * down_ + phase_reads_from_,
                                               p0 * down_ + phase_reads_from_ + rel_last - rel_first + 1);
            if (next_from <= next_to) {
                next = reinterpret_cast<const char*>(x.at(next_from, 0));
                next_bytes = (next_to - next_from + 1) * channels * int64_t{sizeof(double)};
                const int64_t calls = ceil_div(up_, phases_a_call) * ceil_div(block_runs, batch);
                next_share = ceil_div(ceil_div(next_bytes, 64), calls) * 64;
            }
        }
        // Every phase over a batch of runs into `sums` (phase o's vectors at
        // o batch channels 8), a few phases a call, then the batch's outputs
        // in order.
        double* block_out = out + (p0 - first_period) * up_ * channels;
        for (int64_t u = 0; u < block_runs; u += batch) {
            const auto count = static_cast<int32_t>(std::min<int64_t>(batch, block_runs - u));
            const int64_t phase_doubles = int64_t{count} * channels * phase_lanes;
            for (int64_t o = 0; o < up_; o += phases_a_call) {
                for (int64_t b = 0; b < next_share && next_bytes > 0; b += 64, next += 64, next_bytes -= 64) {
                    __builtin_prefetch(next);
                }
                const auto phases = static_cast<int32_t>(std::min<int64_t>(phases_a_call, up_ - o));
                kernel(phase_coefficients_.data(), phase_offsets_.get(), phase_first_.get() + o, phases,
                       buffer + u * phase_lanes, channel_stride, count, channels, sums + o * phase_doubles,
                       phase_doubles);
            }
            write_runs(sums, count, up_, channels, block_out + u * run_doubles, far, moves);
        }
    }
    return true;
}

void PolyphaseFilter::direct_range(const Frames& x, int64_t k_begin, int64_t k_end, double* out, GroupKernel kernel,
                                   bool far) const {
    if (k_end <= k_begin) return;
    const int32_t channels = x.channels;
    auto plain = [&](int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k) {
            for (int32_t c = 0; c < channels; ++c) out[(k - k_begin) * channels + c] = one_output(x, c, k);
        }
    };
    if (kernel == nullptr) {
        plain(k_begin, k_end);
        return;
    }

    // The whole groups inside [k_begin, k_end) go to the kernel; the few
    // outputs of the groups cut by either end, one at a time. Groups start
    // at every multiple of 8 within a period (the last may be short, but it
    // always ends where the period does).
    auto offset_in_period = [&](int64_t k) { return k - floor_div(k, period_outputs_) * period_outputs_; };
    const int64_t begin_offset = offset_in_period(k_begin);
    const int64_t to_next_group = (group_lanes - begin_offset % group_lanes) % group_lanes;
    const int64_t whole_begin = std::min(k_begin + to_next_group, k_begin + (period_outputs_ - begin_offset));
    const int64_t whole_end = k_end - offset_in_period(k_end) % group_lanes;
    if (whole_begin >= whole_end) {
        plain(k_begin, k_end);
        return;
    }
    plain(k_begin, whole_begin);
    grouped_range(x, whole_begin, whole_end, k_begin, out, kernel, far);
    plain(whole_end, k_end);
}

void PolyphaseFilter::grouped_range(const Frames& x, int64_t k_begin, int64_t k_end, int64_t out_first, double* out,
                                    GroupKernel kernel, bool far) const {
    // Chunks of up to 64 periods whose input (about 128 KiB of samples)
    // stays in cache while every group's table passes over it; a multiple
    // of 8 periods where that fits, so that the kernels' batches of 8, 4 or
    // 2 repeats come out whole. Chunk ends fall on period boundaries, which
    // are group boundaries.
    int64_t periods = std::max<int64_t>(1, std::min<int64_t>(64, 16384 / (period_inputs_ * x.channels)));
    if (periods >= 8) periods = periods / 8 * 8;
    const int64_t span = periods * period_outputs_;
    for (int64_t begin = k_begin; begin < k_end;) {
        const int64_t end = std::min(k_end, (floor_div(begin, span) + 1) * span);
        // Where the chunk reads fewer input samples than it writes, one look
        // at its input can stand for the groups' checks of their sums: with
        // every input finite, a lane's zero coefficients add only +-0.
        const int64_t oldest = top(begin) - reach_, newest = top(end - 1);
        const int64_t inputs = (newest - oldest + 1) * x.channels;
        const bool inputs_finite = inputs < (end - begin) * x.channels && all_finite(x.at(oldest, 0), inputs);
        grouped_chunk(x, begin, end, out_first, out, kernel, inputs_finite, far);
        begin = end;
    }
}

void PolyphaseFilter::grouped_chunk(const Frames& x, int64_t k_begin, int64_t k_end, int64_t out_first, double* out,
                                    GroupKernel kernel, bool inputs_finite, bool far) const {
    const int32_t channels = x.channels;
    const int32_t batch = std::max(1, max_group_batch / channels);
    double lanes[max_group_batch * group_lanes];
    for (int32_t g = 0; g < groups_; ++g) {
        const Group& group = group_info_[g];
        const int64_t first = int64_t{g} * group_lanes;
        // The periods whose group g lies wholly inside [k_begin, k_end).
        const int64_t period_first = ceil_div(k_begin - first, period_outputs_);
        const int64_t period_last = floor_div(k_end - first - group.valid_lanes, period_outputs_);
        for (int64_t period = period_first; period <= period_last; period += batch) {
            const auto repeats = static_cast<int32_t>(std::min<int64_t>(batch, period_last - period + 1));
            const double* x_top = x.at(period * period_inputs_ + group.top_offset, 0);
            if (group.rows > 0) {
                kernel(table_.data() + group.table_start, group.rows, x_top, period_inputs_ * channels, channels,
                       repeats, channels, lanes);
            } else {
                std::fill(lanes, lanes + int64_t{repeats} * channels * group_lanes, 0.0);
            }
            for (int32_t r = 0; r < repeats; ++r) {
                const int64_t k0 = (period + r) * period_outputs_ + first;
                const double* sums = lanes + int64_t{r} * channels * group_lanes;
                double* frames = out + (k0 - out_first) * channels;
                scatter(sums, channels, group.valid_lanes, frames, far);
                if (!inputs_finite && !all_finite(sums, channels * group_lanes)) {
                    for (int32_t s = 0; s < group.valid_lanes; ++s) {
                        for (int32_t c = 0; c < channels; ++c) {
                            if (!std::isfinite(sums[c * group_lanes + s])) {
                                frames[s * channels + c] = one_output(x, c, k0 + s);
                            }
                        }
                    }
                }
            }
        }
    }
}

}  // namespace sigkit::internal
