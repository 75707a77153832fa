#pragma once
// IMA ADPCM mono WAV files (format tag 0x0011): a 60-byte header, then
// 256-byte blocks of 505 samples each, 4 bits per sample.
//
// Layout written: "RIFF", RIFF size 256 * blocks + 52, "WAVE", "fmt " of 20
// bytes (format tag 0x0011, 1 channel, nSamplesPerSec = sample_rate,
// nAvgBytesPerSec = (256 * sample_rate) / 505 rounded toward zero, nBlockAlign
// 256, wBitsPerSample 4, cbSize 2, wSamplesPerBlock 505), "fact" of 4 bytes
// holding dwSampleLength = 505 * blocks + 1, then "data" of 256 * blocks
// bytes; blocks is sample_count / 505, truncated. The file is
// 60 + 256 * blocks bytes long and never needs a pad byte.
//
// A block is the block's first sample as a signed 16-bit value, the step
// index (0 .. 88) and a zero byte, then 252 bytes holding the codes of the
// other 504 samples, two per byte, the earlier sample in the low four bits.
//
// The writer quantises each sample with sample_to_pcm16, as the 16-bit
// writers do, and codes it with the published IMA ADPCM tables. The step
// index starts at 0 and runs on from block to block; each block header
// carries the block's own first sample, quantised. Samples that do not fill
// a whole last block are not written: fewer than 505 samples give the 60-byte
// header alone. dwSampleLength counts one sample more than the blocks hold,
// so reading the file back yields 505 * blocks + 1 samples, the last one 0.0.
// bits_per_sample is not read.
//
// The reader decodes
// data size / nBlockAlign whole blocks (a trailing partial block is ignored),
// each of wSamplesPerBlock samples taking 4 + wSamplesPerBlock / 2 bytes
// whatever nBlockAlign says, and stores the sample at position
// wSamplesPerBlock * block + index, each an integer in -32768 .. 32767
// divided by 32768. nBlockAlign and wSamplesPerBlock are signed 16-bit
// fields: a negative one decodes nothing. A step index above 88 in a block
// header is taken as 88 and decoding goes on. The record gets
// sample_rate = nSamplesPerSec, bits_per_sample = 16 (the width of the decoded
// values, not the file's 4) and sample_count = dwSampleLength: decoded samples
// past that count are dropped, and positions no block reaches stay 0.0.
//
// Finding the header. A file whose chunk ids sit where this reader's own
// writer puts them ("RIFF", "WAVE", "fmt ", "fact" and "data" at offsets 0, 8,
// 12, 40 and 52) is read by those fixed positions, whatever its size fields
// say, as it always has been. Any other file is read by the chunk walk of
// sigkit/wav/info.hpp: chunks before or between "fmt " and "data" are skipped,
// "fmt " may take any of its forms (EXTENSIBLE included), RF64 and BW64 are
// read. A data size of 0xFFFFFFFF, sox's pipe mark 0x7FFFF000, or 0 with bytes after it that the RIFF size
// does not claim, reads the data to the end of the file: the blocks it holds.
//
// Format checks. The samples are decoded as this reader's encoding whatever
// the file says; when the format tag is not IMA ADPCM, wBitsPerSample is not
// 4 or the file is not mono, the record is filled all the same and the status
// is format_mismatch instead of ok (a short file still says data_truncated).
// A file whose encoding sigkit cannot decode at all (GSM 6.10, MP3, floats of
// 16 bits, ...) gives unsupported_encoding and an empty record; linear PCM of
// any width, even one no reader decodes (0 bits, or more than 32), is read at
// this reader's width with format_mismatch. For files from elsewhere,
// read_wav (sigkit/wav/wav_file.hpp) reads every encoding and channel count.
//
// Without wSamplesPerBlock (a "fmt " chunk of 16 or 18 bytes) a block holds
// what nBlockAlign bytes hold, 2 * (nBlockAlign - 4) + 1 samples; without a
// "fact" chunk, or with a count of 0xFFFFFFFF or 0x7FFFF000 beside a
// streaming data size, or any count beside sox's pipe mark (a writer that
// could not go back to either), the count is what the blocks hold.
//
// dwSampleLength is taken as unsigned. It is trusted only as far as the bytes
// after the header could hold it, two samples per byte plus one: a larger
// count, or a file that ends before the blocks have given the samples it
// declares, yields the samples decoded from the bytes present, with
// data_truncated and no invented trailing zeros. Bytes are read only as far
// as the declared samples need, so a file cut short after them reads as
// complete. A count of 2^31 or more in a file large enough to hold it yields
// the samples decoded among the first 2^31 - 1 and too_large. An nBlockAlign
// of 0 gives invalid_header and an empty record.
//
// A rate field of 0 or past 2^31 - 1 or a
// wSamplesPerBlock of 0 gives invalid_header and an empty record,
// as read_wav gives.
//
// On return the reader's record holds a freshly calloc'd array that the
// caller releases with std::free; what the record held before is overwritten
// without being released. See Status for the record after a failure.

#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// Writes `signal` (read only) as an IMA ADPCM file, creating or truncating
/// `path`. Returns invalid_signal for a negative count or a null `samples`
/// with a positive count, without touching any file. Every other record fits
/// the format's fields.
[[nodiscard]] Status write_ima_adpcm_mono(const MonoSignal* signal, const char* path);

/// Reads an IMA ADPCM file into `signal`.
[[nodiscard]] Status read_ima_adpcm_mono(MonoSignal* signal, const char* path);

}  // namespace sigkit
