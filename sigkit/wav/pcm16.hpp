#pragma once
// 16-bit linear PCM WAV files: the 44-byte header, then signed 16-bit
// little-endian samples (frames of left then right for stereo).
//
// Writers compute the header from the record: nAvgBytesPerSec is
// (sample_rate * bits_per_sample) / 8 * channels, nBlockAlign
// (bits_per_sample / 8) * channels and wBitsPerSample the low 16 bits of
// bits_per_sample, while the data are always 16-bit; set bits_per_sample to
// 16 for the standard header. Each sample is stored as sample_to_pcm16(x).
//
// Readers take the samples from the start of the data on (byte 44 in the
// writers' layout). A mono reader on a stereo file yields the interleaved
// samples and another width's file is read as 16-bit data.
// sample_rate comes from nSamplesPerSec, bits_per_sample from
// wBitsPerSample (as a signed 16-bit value), and sample_count from the data
// size divided by 2 (mono) or 4 (stereo), truncated, so the bytes of an
// incomplete last frame are not read.
//
// Finding the header. A file whose chunk ids sit where this reader's own
// writer puts them ("RIFF", "WAVE", "fmt " and "data" at offsets 0, 8, 12 and
// 36) is read by those fixed positions, whatever its size fields say, as it
// always has been. Any other file is read by the chunk walk of
// sigkit/wav/info.hpp: chunks before or between "fmt " and "data" are skipped,
// "fmt " may take any of its forms (EXTENSIBLE included), RF64 and BW64 are
// read. A data size of 0xFFFFFFFF, sox's pipe mark 0x7FFFF000, or 0 with bytes after it that the RIFF size
// does not claim, reads the data to the end of the file, which may leave an
// odd last byte unread.
//
// Format checks. The samples are decoded as this reader's encoding whatever
// the file says; when the format tag (after resolving EXTENSIBLE) is not PCM,
// a sample does not take two bytes by wBitsPerSample (9 to 16 bits), or the
// channel count is not the reader's (1 or 2), the record is filled all the
// same and the status is format_mismatch instead of ok (a short file still
// says data_truncated). A file whose encoding sigkit cannot decode at all
// (GSM 6.10, MP3, floats of 16 bits, ...) gives unsupported_encoding and an
// empty record; linear PCM of any width, even one no reader decodes (0 bits,
// or more than 32), is read at this reader's width with format_mismatch. For
// files from elsewhere, read_wav (sigkit/wav/wav_file.hpp) reads every
// encoding and channel count.
//
// A rate field of 0 or past 2^31 - 1 gives invalid_header and an empty record,
// as read_wav gives.
//
// On return the reader's record holds freshly calloc'd arrays that the
// caller releases with std::free; what the record held before is overwritten
// without being released. See Status for the record after a failure: a
// file that ends inside its data yields the complete samples present and
// data_truncated, and no missing sample is ever invented.

#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// Reads a mono 16-bit file into `signal`.
[[nodiscard]] Status read_pcm16_mono(MonoSignal* signal, const char* path);

/// Writes `signal` (read only) as a mono 16-bit file, creating or truncating
/// `path`. A sample_count of 0 writes the 44-byte header alone. Returns
/// invalid_signal for a negative count or a null `samples` with a positive
/// count, and too_large when the data would pass 2 GiB; in both cases no
/// file is touched.
[[nodiscard]] Status write_pcm16_mono(const MonoSignal* signal, const char* path);

/// Reads a stereo 16-bit file into `signal`: `left` and then `right` are
/// allocated.
[[nodiscard]] Status read_pcm16_stereo(StereoSignal* signal, const char* path);

/// Writes `signal` (read only) as a stereo 16-bit file; as write_pcm16_mono.
[[nodiscard]] Status write_pcm16_stereo(const StereoSignal* signal, const char* path);

}  // namespace sigkit
