#pragma once
// Whole audio files of any format to and from a MultiSignal.
//
// read_audio reads a file of any format this build reads (its format told
// from its first bytes) into a MultiSignal; a WAV file goes through
// read_wav and gives exactly its doubles and statuses. For the other
// formats the array grows with the samples actually decoded, never with a
// count a header claims. write_audio writes a MultiSignal in a format and
// encoding; WAV through write_wav (the same bytes).

#include "sigkit/audio/format.hpp"
#include "sigkit/audio/stream.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit {

/// Reads the whole file at `path` into `*signal` (whatever it held is
/// overwritten, not released); bits_per_sample is the file's. Statuses as
/// AudioReader::open and read: with data_truncated, data_corrupt or
/// read_failed during the data the record holds the complete frames
/// decoded before; otherwise on failure the record is empty. too_large for
/// more frames than a record counts.
[[nodiscard]] Status read_audio(MultiSignal* signal, const char* path);

/// Writes `*signal` to `path` as `format` in `encoding`. Statuses as
/// AudioWriter::open, write and close, and invalid_signal for a record with
/// a negative count or a missing array (no file touched).
[[nodiscard]] Status write_audio(const MultiSignal* signal, const char* path, AudioFormat format,
                                 SampleEncoding encoding, const AudioWriteOptions& options = AudioWriteOptions());

}  // namespace sigkit
