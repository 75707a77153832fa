#pragma once
// Causal FIR filtering of a signal that arrives in blocks: a stream, a file
// read piece by piece, a live input.
//
// A FirStream holds a copy of the coefficients and, per channel, the last
// `order` input samples it has seen (its history). Each call filters one
// block of interleaved frames and returns as many output frames as it was
// given, with no delay taken out, exactly as fir_filter (filter.hpp) would:
// for any way of cutting a signal into blocks (a single frame at a time,
// blocks of any size, one call for all), the concatenated outputs of one
// channel are the doubles that fir_filter gives on that channel's whole
// signal with a zero-filled output array. A new or reset stream starts from
// rest: before its first sample the signal counts as absent (those terms
// are left out, as fir_filter leaves them out), not as zeros.
//
//   sigkit::FirStream* stream = nullptr;
//   if (sigkit::fir_stream_create(h, order, 2, &stream) != sigkit::Status::ok) { ... }
//   while (/* a block of `frames` stereo frames in `in` */) {
//       if (sigkit::fir_stream_process(stream, in, out, frames) != sigkit::Status::ok) { ... }
//   }
//   sigkit::fir_stream_destroy(stream);
//
// Memory: the stream allocates once, at creation: the coefficients, and
// (order + 4096) doubles per channel of history and working space. Blocks
// of any length go through in pieces of 4096 frames. The calls are not
// synchronised: use one stream from one thread at a time (different
// streams are independent).

#include <cstdint>
#include <memory>

#include "sigkit/core/status.hpp"

namespace sigkit {

/// An opaque stateful filter; made by fir_stream_create, released by
/// fir_stream_destroy.
struct FirStream;

/// The most channels a stream filters.
constexpr int32_t fir_stream_max_channels = 64;

/// Creates a stream for `channel_count` interleaved channels (1 .. 64) that
/// filters each with the `order + 1` coefficients (copied: the caller's
/// array may be released afterwards). On success *stream is the new
/// stream; on any failure it is set to null.
[[nodiscard]] Status fir_stream_create(const double* coefficients, int32_t order, int32_t channel_count,
                                          FirStream** stream);

/// Filters `frame_count` interleaved frames of `input` into `output` (both
/// frame_count * channel_count doubles; output is overwritten, not added
/// to). `output` may be the same array as `input` (in place); otherwise the
/// two must not overlap. A frame count of 0 does nothing (the pointers may
/// then be null). On failure nothing is written and the history is
/// unchanged.
[[nodiscard]] Status fir_stream_process(FirStream* stream, const double* input, double* output,
                                           int64_t frame_count);

/// Forgets the history: the next block starts a new signal, from rest.
void fir_stream_reset(FirStream* stream);

/// Releases the stream; null is allowed and does nothing.
void fir_stream_destroy(FirStream* stream);

/// A C++ convenience: a stream released when the pointer goes away.
struct FirStreamDeleter {
    void operator()(FirStream* stream) const { fir_stream_destroy(stream); }
};
using FirStreamPtr = std::unique_ptr<FirStream, FirStreamDeleter>;

}  // namespace sigkit
