#pragma once
// Causal FIR filtering of a signal that arrives in blocks: a stream, a file
// read piece by piece, a live input.
//
// A FirStream holds a copy of the coefficients and, per channel, the last
// `order` input samples it has seen (its history). For any way of cutting
// a signal into blocks (a single frame at a time, blocks of any size, one
// call for all), the concatenated outputs of one channel are exactly the
// doubles of a whole-signal routine:
//   - FilterDelay::uncompensated: process returns as many frames as it is
//     given, exactly what fir_filter (filter.hpp) gives on the channel's
//     whole signal with a zero-filled output array: output n is the causal
//     filter's output n, the delay left in.
//   - FilterDelay::compensated: the output is aligned with the input and,
//     with its flush, has the input's length. With D = latency() =
//     order / 2 (rounded down), output n is the causal filter's output
//     n + D on the input followed by D zero frames: fir_filter on each
//     channel with D zeros appended, its first D outputs dropped. process
//     returns each output once its input frame n + D has arrived (D frames
//     behind); flush returns the last D (the last N for a signal of N < D
//     frames).
// In both modes the stream is the compensated one after D frames of lead-in,
// and flush feeds the D zero frames (uncompensated, it returns the causal
// outputs N .. N + D - 1). A new or reset stream starts from rest: before
// its first sample the signal counts as absent (those terms are left out,
// as fir_filter leaves them out), not as zeros.
//
//   sigkit::FirStream stream;
//   if (stream.create(h, order, 2, sigkit::FilterDelay::compensated) != sigkit::Status::ok) { ... }
//   std::vector<double> out(2 * 4096);            // compensated: never more frames out than in
//   while (/* a block of n <= 4096 stereo frames in `in` */) {
//       int64_t written = 0;
//       if (stream.process(in, n, out.data(), 4096, &written) != sigkit::Status::ok) { ... }
//   }
//   int64_t written = 0;                           // at most the latency
//   if (stream.flush(out.data(), 4096, &written) != sigkit::Status::ok) { ... }
//
// Memory: the stream allocates once, at creation: the coefficients, and
// (order + 4096) doubles per channel of history and working space
// (state_bytes() says how much in all). Blocks of any length go through in
// pieces of 4096 frames. The object follows the library's shape for
// objects that hold state (sigkit.hpp): move-only, empty until create
// succeeds, released by its destructor; one thread at a time.

#include <cstdint>
#include <memory>

#include "sigkit/core/delay.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

namespace internal {
struct FirStreamState;
}

/// The most channels a stream filters.
constexpr int32_t fir_stream_max_channels = 64;

/// What a stream is: all zero for an empty one.
struct FirStreamInfo {
    int32_t order;          ///< order + 1 coefficients
    int32_t channel_count;  ///< interleaved channels
    int64_t latency;        ///< order / 2 frames, rounded down
    FilterDelay delay;      ///< compensated or not
    int64_t state_bytes;    ///< what the stream holds: coefficients, history and working space
};

class FirStream {
public:
    FirStream() noexcept;
    ~FirStream();
    FirStream(FirStream&& other) noexcept;
    FirStream& operator=(FirStream&& other) noexcept;
    FirStream(const FirStream&) = delete;
    FirStream& operator=(const FirStream&) = delete;

    /// Makes a stream for `channel_count` interleaved channels (1 .. 64)
    /// that filters each with the `order + 1` coefficients (copied: the
    /// caller's array may be released afterwards), releasing what the
    /// object held before. On failure the object is empty. Reports
    /// missing_argument, invalid_order (below 0, above 2^31 - 4097),
    /// invalid_channel_count, invalid_argument (an unknown delay) or
    /// out_of_memory.
    [[nodiscard]] Status create(const double* coefficients, int32_t order, int32_t channel_count,
                                FilterDelay delay);

    /// How many frames process returns for `input_frames` more frames:
    /// `input_frames` uncompensated, that less what is still held back
    /// compensated; 0 after flush (before reset); -1 for a negative or too
    /// large count, or an empty object.
    int64_t output_frames(int64_t input_frames) const;

    /// Filters `input_frames` interleaved frames of `input` (input_frames *
    /// channel_count doubles) and writes the output frames now ready to
    /// `output`; *written says how many (exactly output_frames(input_frames)).
    /// `output` must have room for them (`output_capacity` frames), else
    /// nothing is taken or written and the status is output_too_small.
    /// `output` may be the same array as `input` (in place); otherwise the
    /// two must not overlap. A count of 0 does nothing (the arrays may then
    /// be null). On failure nothing is written and the history is unchanged.
    [[nodiscard]] Status process(const double* input, int64_t input_frames, double* output, int64_t output_capacity,
                                 int64_t* written);

    /// How many frames flush returns: the latency, or fewer for a signal
    /// shorter than it (compensated); 0 after flush.
    int64_t flush_frames() const;

    /// Ends the signal: writes the frames still held back (see above) and
    /// ends the stream. Afterwards process and flush report stream_ended
    /// until reset.
    [[nodiscard]] Status flush(double* output, int64_t output_capacity, int64_t* written);

    /// Forgets the history (and a flush): the next block starts a new
    /// signal, from rest. Does nothing on an empty object.
    void reset();

    /// order / 2 frames, rounded down (0 for an empty object).
    int64_t latency() const;
    FirStreamInfo info() const;
    /// Bytes the stream holds (0 for an empty object).
    int64_t state_bytes() const;

    bool is_open() const noexcept { return state_ != nullptr; }
    explicit operator bool() const noexcept { return is_open(); }

private:
    std::unique_ptr<internal::FirStreamState> state_;
};

}  // namespace sigkit
