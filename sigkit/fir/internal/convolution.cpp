#include "sigkit/fir/internal/convolution.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sigkit/fir/internal/block_kernels.hpp"

namespace sigkit::internal {

namespace {

// Working space: the phase split of the dense routes, the padded filter and
// the list of non-zero inputs of the sparse route. Up to these sizes it
// lives on the stack; longer filters and larger steps get it from the heap,
// sized to the call, up to the caller's limit. Where the limit or the heap
// refuses, a route that needs no working space gives the same result.
constexpr int64_t stack_rows_doubles = 4096;
constexpr int64_t stack_padded_doubles = 2048;
constexpr int64_t stack_nonzero_entries = 4096;
constexpr int64_t collect_chunk = 256;  // inputs looked at per refill of the non-zero list
constexpr int32_t max_tile_blocks = 8;
// A tile of strided blocks is cut down to this many doubles of split input
// where it can be (at least one block always goes in).
constexpr int64_t preferred_rows_doubles = int64_t{1} << 17;

// Room for `count` values of T, 64-byte aligned: the caller's stack buffer
// when it is large enough, else a heap block that lives as long as this
// object. Null when the bytes exceed `limit` or the heap refuses.
class Room {
public:
    Room() = default;
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;
    ~Room() { std::free(heap_); }

    template <class T>
    T* take(int64_t count, T* stack, int64_t stack_count, int64_t limit) {
        const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
        if (count < 0 || bytes > limit) return nullptr;
        if (count <= stack_count) return stack;
        heap_ = std::malloc(static_cast<std::size_t>(bytes) + 64);
        if (heap_ == nullptr) return nullptr;
        const auto address = reinterpret_cast<std::uintptr_t>(heap_);
        return reinterpret_cast<T*>((address + 63) / 64 * 64);
    }

private:
    void* heap_ = nullptr;
};

// The non-zero list holds two windows of the filter's reach plus one refill.
int64_t nonzero_entries_for(int32_t order) {
    return 2 * (int64_t{order} + 1 + max_wide_lanes + collect_chunk + collect_slack);
}

// The padded filter copy: up to max_wide_lanes + 7 zeros before and
// max_wide_lanes after the coefficients.
int64_t padded_doubles_for(int32_t order) { return int64_t{order} + 1 + 2 * int64_t{max_wide_lanes} + 8; }

int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }
int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool overlaps(const double* a, int64_t a_count, const double* b, int64_t b_count) {
    if (a_count <= 0 || b_count <= 0) return false;
    const auto a_begin = reinterpret_cast<std::uintptr_t>(a);
    const auto b_begin = reinterpret_cast<std::uintptr_t>(b);
    const auto a_end = a_begin + static_cast<std::uintptr_t>(a_count) * sizeof(double);
    const auto b_end = b_begin + static_cast<std::uintptr_t>(b_count) * sizeof(double);
    return a_begin < b_end && b_begin < a_end;
}

const BlockKernels& kernels_for(KernelPath path) {
    if (path == KernelPath::avx512 && kernel_path_supported(path)) return *avx512_kernels();
    if (path == KernelPath::avx2 && kernel_path_supported(path)) return *avx2_kernels();
    return portable_kernels();
}

// ---- the routes ----

// Outputs [n_begin, n_end) one at a time, each over exactly the taps whose
// input index lies inside the input: the reference loop with its index test
// hoisted into the tap range.
void partial_outputs(const double* x, int32_t x_count, double* out, int64_t n_begin, int64_t n_end,
                     const double* h, int32_t order, int32_t step, int32_t offset) {
    for (int64_t n = n_begin; n < n_end; ++n) {
        const int64_t centre = n * step + offset;
        const int64_t m_first = centre - (int64_t{x_count} - 1) > 0 ? centre - (int64_t{x_count} - 1) : 0;
        const int64_t m_last = centre < order ? centre : order;
        double acc = out[n];
        for (int64_t m = m_first; m <= m_last; ++m) acc = h[m] * x[centre - m] + acc;
        out[n] = acc;
    }
}

// Every term kept. Outputs whose taps all fall inside the input go through
// the block kernels; the ones near the ends, and any the blocks leave over,
// through partial_outputs. Returns whether the blocks had their working
// space (the phase split); without it, step 1 runs the sliding-window
// blocks straight on the input and a larger step one output at a time.
bool dense_route(const BlockKernels& kernels, const double* x, int32_t x_count, double* out, int32_t out_count,
                 const double* h, int32_t order, int32_t step, int32_t offset, int64_t workspace_limit) {
    // Output n sees input n * step + offset - m for m = 0 .. order; all of
    // them exist for n in [interior_begin, interior_end).
    const int64_t interior_begin = clamp64(ceil_div(int64_t{order} - offset, step), 0, out_count);
    const int64_t interior_end =
        clamp64(floor_div(int64_t{x_count} - 1 - offset, step) + 1, interior_begin, out_count);

    partial_outputs(x, x_count, out, 0, interior_begin, h, order, step, offset);

    int64_t n = interior_begin;
    // The input that output `first` reads at its last tap (m = order).
    auto window = [&](int64_t first) { return x + (first * step + offset - order); };
    alignas(64) double stack_rows[stack_rows_doubles];
    Room room;
    bool split = true;

    if (step == 1 && kernels.window != nullptr && interior_end - n >= kernels.window_lanes) {
        // Tiles of up to max_tile_blocks window blocks share one phase split.
        const int32_t lanes = kernels.window_lanes, phases = kernels.window_phases;
        auto row_length = [&](int64_t b) { return (b * lanes + order + phases - 1) / phases; };
        const int64_t most_blocks = std::min<int64_t>(max_tile_blocks, (interior_end - n) / lanes);
        double* rows = room.take(phases * row_length(most_blocks), stack_rows, stack_rows_doubles, workspace_limit);
        split = rows != nullptr;
        for (; rows != nullptr;) {
            const int64_t blocks = std::min<int64_t>(most_blocks, (interior_end - n) / lanes);
            if (blocks == 0) break;
            kernels.split_phases(window(n), blocks * lanes + order, phases, row_length(blocks), rows);
            for (int64_t b = 0; b < blocks; ++b, n += lanes) {
                kernels.window(rows + b * (lanes / phases), row_length(blocks), h, order, out + n);
            }
        }
    }
    if (step == 1) {
        for (; interior_end - n >= kernels.wide_lanes; n += kernels.wide_lanes) {
            kernels.dense_wide(window(n), 0, 1, h, order, out + n);
        }
        for (; interior_end - n >= kernels.narrow_lanes; n += kernels.narrow_lanes) {
            kernels.dense_narrow(window(n), 0, 1, h, order, out + n);
        }
    } else {
        // Tiles of blocks share one split of their input into `step` phases.
        // Rows start on 64-byte boundaries and have at least 8 spare doubles
        // (see DenseBlock); what the split leaves unwritten is zeroed, so
        // that no load sees an indeterminate value.
        auto row_length = [&](int64_t b, int32_t lanes) { return (b * lanes + order / step + 8 + 7) / 8 * 8; };
        const int64_t wide_blocks = (interior_end - n) / kernels.wide_lanes;
        int64_t tile_blocks = std::min<int64_t>(max_tile_blocks, wide_blocks);
        while (tile_blocks > 1 && step * row_length(tile_blocks, kernels.wide_lanes) > preferred_rows_doubles) {
            --tile_blocks;
        }
        // Room for the largest tile either block size makes.
        const int64_t tile_doubles = std::max(step * row_length(std::max<int64_t>(tile_blocks, 1), kernels.wide_lanes),
                                              step * row_length(1, kernels.narrow_lanes));
        double* rows = interior_end > n ? room.take(tile_doubles, stack_rows, stack_rows_doubles, workspace_limit)
                                        : stack_rows;
        split = rows != nullptr;
        auto tiles = [&](int32_t lanes, DenseBlock block, int64_t most_blocks) {
            while (rows != nullptr) {
                const int64_t blocks = std::min<int64_t>(most_blocks, (interior_end - n) / lanes);
                if (blocks <= 0) return;
                const int64_t length = row_length(blocks, lanes);
                const int64_t used = int64_t{step} * (blocks * lanes - 1) + order + 1;
                kernels.split_phases(window(n), used, step, length, rows);
                for (int32_t r = 0; r < step; ++r) {
                    const int64_t filled = r < used ? (used - r + step - 1) / step : 0;
                    std::memset(rows + r * length + filled, 0, sizeof(double) * static_cast<std::size_t>(length - filled));
                }
                for (int64_t b = 0; b < blocks; ++b, n += lanes) block(rows + b * lanes, length, step, h, order, out + n);
            }
        };
        tiles(kernels.wide_lanes, kernels.dense_wide, std::max<int64_t>(tile_blocks, 1));
        tiles(kernels.narrow_lanes, kernels.dense_narrow, 1);
    }

    partial_outputs(x, x_count, out, n, out_count, h, order, step, offset);
    return split;
}

// One lane, for the outputs that no block takes.
void sparse_single(const int32_t* nonzero, int32_t count, const double* x, const double* h_centre, int64_t centre,
                   double* out) {
    double acc = *out;
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t j = nonzero[i];
        acc = h_centre[centre - j] * x[j] + acc;
    }
    *out = acc;
}

// Step 1, zero-skip allowed and every non-zero input finite: each block
// walks only the non-zero inputs that reach it. A sliding list holds their
// indices; each input sample is looked at once. Returns false, having
// written nothing, when its working space is refused.
bool sparse_route(const BlockKernels& kernels, const double* x, int32_t x_count, double* out, int32_t out_count,
                  const double* h, int32_t order, int32_t offset, int64_t workspace_limit) {
    alignas(64) double stack_padded[stack_padded_doubles];
    int32_t stack_nonzero[stack_nonzero_entries];
    Room padded_room, nonzero_room;
    const int64_t nonzero_list_capacity = nonzero_entries_for(order);
    const int64_t padded_bytes = padded_doubles_for(order) * static_cast<int64_t>(sizeof(double));
    double* padded = padded_room.take(padded_doubles_for(order), stack_padded, stack_padded_doubles, workspace_limit);
    int32_t* nonzero = nonzero_room.take(nonzero_list_capacity, stack_nonzero, stack_nonzero_entries,
                                         workspace_limit - padded_bytes);
    if (padded == nullptr || nonzero == nullptr) return false;

    // Block n reads the copy at lead + n + offset - j: with the copy aligned
    // to 64 bytes, lead + offset a multiple of 8 and blocks starting at
    // multiples of 8, an input index that is a multiple of 8 (as in a signal
    // zero-stuffed by 8, 16, 24, ...) gives aligned vector loads.
    const int64_t lead = max_wide_lanes + ((-int64_t{offset} % 8) + 8) % 8;
    std::memset(padded, 0, sizeof(double) * static_cast<std::size_t>(lead + order + 1 + max_wide_lanes));
    std::memcpy(padded + lead, h, sizeof(double) * static_cast<std::size_t>(order + 1));
    const double* h_centre = padded + lead;

    int64_t head = 0, stop = 0, tail = 0;  // [head, stop): this block's inputs; [stop, tail): later ones
    int64_t scanned = 0;                   // inputs below this index are in the list or are zero

    auto block = [&](int64_t n, int32_t lanes, SparseBlock kernel) {
        // Inputs that reach outputs n .. n + lanes - 1.
        const int64_t lo = clamp64(n + offset - order, 0, x_count);
        const int64_t hi = clamp64(n + lanes - 1 + offset, -1, int64_t{x_count} - 1);
        while (head < tail && nonzero[head] < lo) ++head;
        if (scanned < lo) scanned = lo;
        while (scanned <= hi) {
            const int64_t end = scanned + collect_chunk < x_count ? scanned + collect_chunk : x_count;
            if (tail + (end - scanned) + collect_slack > nonzero_list_capacity) {
                std::memmove(nonzero, nonzero + head, sizeof(int32_t) * static_cast<std::size_t>(tail - head));
                tail -= head;
                stop -= head;
                head = 0;
            }
            tail += kernels.collect_nonzero(x, scanned, end, nonzero + tail);
            scanned = end;
        }
        if (stop < head) stop = head;
        while (stop < tail && nonzero[stop] <= hi) ++stop;
        kernel(nonzero + head, static_cast<int32_t>(stop - head), x, h_centre, n + offset, out + n);
    };

    int64_t n = 0;
    for (; out_count - n >= kernels.wide_lanes; n += kernels.wide_lanes) block(n, kernels.wide_lanes, kernels.sparse_wide);
    for (; out_count - n >= kernels.narrow_lanes; n += kernels.narrow_lanes) {
        block(n, kernels.narrow_lanes, kernels.sparse_narrow);
    }
    for (; n < out_count; ++n) block(n, 1, sparse_single);
    return true;
}

// The zero-skip conditions that depend on the arguments and the rounding
// mode (see ZeroSkip).
bool zero_skip_allowed(const BlockKernels& kernels, const double* h, int32_t order, const double* out,
                       int32_t out_count) {
#ifdef FE_TONEAREST
    if (std::fegetround() != FE_TONEAREST) return false;
#endif
    for (int64_t m = 0; m <= order; ++m) {
        if (!std::isfinite(h[m])) return false;
    }
    return !kernels.has_negative_zero(out, out_count);
}

}  // namespace

void strided_convolution_reference(const double* x, int32_t x_count, double* out, int32_t out_count,
                                   const double* h, int32_t order, int32_t step, int32_t offset) {
    for (int32_t n = 0; n < out_count; ++n) {
        for (int64_t m = 0; m <= order; ++m) {
            const int64_t idx = int64_t{n} * step + offset - m;
            if (0 <= idx && idx < x_count) out[n] = h[m] * x[idx] + out[n];
        }
    }
}

ConvolutionRoute strided_convolution(KernelPath path, ZeroSkip zero_skip, const double* x, int32_t x_count,
                                     double* out, int32_t out_count, const double* h, int32_t order,
                                     int32_t step, int32_t offset, int64_t workspace_limit) {
    if (out_count <= 0 || order < 0) return ConvolutionRoute::nothing;
    // The blocked routes read every input and coefficient before they store
    // an output; the reference loop interleaves reads and writes. Where the
    // output shares memory with either, only the reference order is right.
    if (path == KernelPath::reference || step < 1 || overlaps(out, out_count, x, x_count) ||
        overlaps(out, out_count, h, int64_t{order} + 1)) {
        strided_convolution_reference(x, x_count, out, out_count, h, order, step, offset);
        return ConvolutionRoute::reference;
    }
    const BlockKernels& kernels = kernels_for(path);

    if (step == 1 && zero_skip != ZeroSkip::never && x_count > 0 &&
        zero_skip_allowed(kernels, h, order, out, out_count)) {
        int64_t nonzero = 0, not_finite = 0;
        kernels.scan_values(x, x_count, &nonzero, &not_finite);
        // Non-finite inputs are left to the dense route: the padding zeros
        // of the sparse kernels would turn them into NaN terms.
        if (not_finite == 0 && (zero_skip == ZeroSkip::always || 2 * nonzero <= x_count) &&
            sparse_route(kernels, x, x_count, out, out_count, h, order, offset, workspace_limit)) {
            return ConvolutionRoute::sparse;
        }
    }
    return dense_route(kernels, x, x_count, out, out_count, h, order, step, offset, workspace_limit)
               ? ConvolutionRoute::dense
               : ConvolutionRoute::dense_without_workspace;
}

}  // namespace sigkit::internal
