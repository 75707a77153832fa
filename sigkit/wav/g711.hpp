#pragma once
// G.711 mu-law (format tag 7) and A-law (format tag 6) mono WAV files: a
// 58-byte header, then one 8-bit codeword per sample.
//
// Layout: "RIFF", RIFF size n + 50, "WAVE", "fmt " of 18 bytes (format tag,
// 1 channel, nSamplesPerSec = sample_rate, nAvgBytesPerSec = sample_rate,
// nBlockAlign 1, wBitsPerSample 8, cbSize 0), "fact" of 4 bytes holding
// dwSampleLength = n, then "data" of n bytes; n is sample_count. An odd n is
// followed by one zero pad byte that no size field counts.
//
// Writers turn each sample into the 16-bit value s = sample_to_pcm16(x) that
// the 16-bit writers store and compress s to one codeword. Magnitudes are
// taken as -s, so the codeword of -s is that of s with bit 7 cleared, and a
// set bit 7 in the stored byte means a positive or zero sample. 0.0 gives
// 0xFF (mu-law) and 0xD5 (A-law); +1.0 and above give 0x80 and 0xAA; -1.0
// and below, and NaN, give 0x00 and 0x2A. bits_per_sample is not read.
//
// Readers decode dwSampleLength bytes from the start of the data on (offset
// 58 in the writers' layout) as one channel, whatever the data size says; a
// file without a "fact" chunk gives the data size instead (all the file
// holds for a streaming size), as does a "fact" count of 0xFFFFFFFF or
// 0x7FFFF000, or any count beside sox's pipe mark, beside a streaming size
// (a writer that could not go back to either). A file of the other law is decoded by this
// reader's law. Each codeword expands to a 16-bit value t stored as
// t / 32768: mu-law lies within +-32124 (0xFF and 0x7F both give 0), A-law
// within +-32256 and is never 0 (0xD5 gives 8, 0x55 gives -8). The record gets
// sample_rate = nSamplesPerSec, bits_per_sample = 16 (the width of the decoded
// values, not the file's 8) and sample_count = dwSampleLength.
//
// Finding the header. A file whose chunk ids sit where this reader's own
// writer puts them ("RIFF", "WAVE", "fmt ", "fact" and "data" at offsets 0, 8,
// 12, 38 and 50) is read by those fixed positions, whatever its size fields
// say, as it always has been. Any other file is read by the chunk walk of
// sigkit/wav/info.hpp: chunks before or between "fmt " and "data" are skipped,
// "fmt " may take any of its forms (EXTENSIBLE included), RF64 and BW64 are
// read. A data size of 0xFFFFFFFF, sox's pipe mark 0x7FFFF000, or 0 with bytes after it that the RIFF size
// does not claim, reads the data to the end of the file.
//
// Format checks. The samples are decoded as this reader's encoding whatever
// the file says; when the format tag (after resolving EXTENSIBLE) is not this
// reader's law, wBitsPerSample is not 8 or the file is not mono, the record
// is filled all the same and the status is format_mismatch instead of ok (a
// short file still says data_truncated). A file whose encoding sigkit cannot
// decode at all (GSM 6.10, MP3, floats of 16 bits, ...) gives
// unsupported_encoding and an empty record; linear PCM of any width, even one
// no reader decodes (0 bits, or more than 32), is read at this reader's width
// with format_mismatch. For files from elsewhere, read_wav
// (sigkit/wav/wav_file.hpp) reads every encoding and channel count.
//
// dwSampleLength is taken as unsigned, as the data size of the linear PCM
// readers is: a count the file does not hold yields the samples present and
// data_truncated, so a large count in a small file never drives a large
// allocation; a count of 2^31 or more in a file that does hold that many
// bytes yields the first 2^31 - 1 samples and too_large.
//
// A rate field of 0 or past 2^31 - 1 gives invalid_header and an empty record,
// as read_wav gives.
//
// On return the reader's record holds a freshly calloc'd array that the
// caller releases with std::free; what the record held before is overwritten
// without being released. See Status for the record after a failure.

#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// Writes `signal` (read only) as a mu-law file, creating or truncating
/// `path`. A sample_count of 0 writes the 58-byte header alone. Returns
/// invalid_signal for a negative count or a null `samples` with a positive
/// count, and too_large when the RIFF size n + 50 does not fit a signed
/// 32-bit field; in both cases no file is touched.
[[nodiscard]] Status write_mulaw_mono(const MonoSignal* signal, const char* path);

/// Reads a mu-law file into `signal`.
[[nodiscard]] Status read_mulaw_mono(MonoSignal* signal, const char* path);

/// Writes `signal` (read only) as an A-law file; as write_mulaw_mono.
[[nodiscard]] Status write_alaw_mono(const MonoSignal* signal, const char* path);

/// Reads an A-law file into `signal`.
[[nodiscard]] Status read_alaw_mono(MonoSignal* signal, const char* path);

}  // namespace sigkit
