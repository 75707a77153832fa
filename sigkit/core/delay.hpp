#pragma once
// Whether a stateful filter takes its delay out of the stream it returns.
// Shared by FirStream (fir/fir_stream.hpp) and Resampler
// (resample/resampler.hpp); each header says what its latency is.

namespace sigkit {

/// A filter's delay in a stream: latency() output frames.
///   - compensated: the output is aligned with the input (output frame k
///     belongs to the input's time k) and a whole stream, with its flush,
///     has the whole-signal length. process returns each output frame once
///     its inputs are in, up to latency() frames behind; flush returns the
///     rest.
///   - uncompensated: the same stream, latency() frames later, after the
///     filter's lead-in: process keeps pace with the input, and flush
///     returns the last latency() frames.
enum class FilterDelay { compensated, uncompensated };

}  // namespace sigkit
