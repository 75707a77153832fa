#pragma once
// Whole WAV files of any encoding and channel count, to and from a
// MultiSignal: read_wav for files from elsewhere, write_wav for files that
// other programs will read.
//
// read_wav reads every file that probe_wav describes with an encoding other
// than `unsupported`: RIFF, RF64, BW64 and Wave64 forms, any chunk layout (see
// sigkit/wav/info.hpp for the walk and its rules), 8-bit unsigned and 16-,
// 24- and 32-bit signed PCM (a sample in (bits + 7) / 8 bytes, scaled by its
// container: a 20-bit sample in 3 bytes decodes as 24-bit), 32- and 64-bit
// float, mu-law, A-law, IMA ADPCM and MS ADPCM (any block size the header
// gives; MS ADPCM with the coefficients the header carries, the standard
// seven when it carries none; a block's predictor index past the table is
// taken as its last pair), any channel count from 1 to 65535. Values are
// exact (see sigkit/wav/encoding.hpp): an n-bit code c gives c / 2^(n-1),
// floats their stored value. The record gets sample_rate, bits_per_sample =
// wBitsPerSample as stored, channel_count, frame_count and a heap array of
// frame_count * channel_count doubles, frame by frame, that the caller
// releases with std::free (or sigkit::release). An array of 1 to 8 MiB is
// placed in 2 MiB pages where the system grants them, a larger one in
// ordinary pages (sigkit/core/allocation.hpp).
//
// write_wav writes "RIFF", "WAVE", a "JUNK" chunk of 28 zero bytes (room
// for the "ds64" chunk that RF64 needs first), "fmt ", "fact" for every
// encoding but linear PCM, then "data" and a pad byte after an odd data
// size. "fmt " is the 16-byte PCM form for 8- and 16-bit PCM in one or two
// channels, 18 bytes (cbSize 0) for G.711 in one or two channels, 20 bytes
// for IMA ADPCM, and WAVE_FORMAT_EXTENSIBLE (40 bytes) for more than two
// channels or more than 16 bits per sample (24- and 32-bit PCM and both
// float widths), with the speaker mask of mono (front centre) or stereo
// (front left, front right), and 0 (no assignment) for more channels. A
// file whose RIFF size would pass 0xFFFFFFFE bytes (4 GiB) is written as
// RF64: "RF64" for "RIFF", "ds64" with the 64-bit sizes for the JUNK chunk,
// and 0xFFFFFFFF in the 32-bit size fields. The streaming writer
// (sigkit/wav/stream.hpp) writes the same bytes. Samples are
// quantised by the rules of sigkit/wav/encoding.hpp; bits_per_sample of the
// record is not read (the encoding decides it). IMA ADPCM is mono only and
// follows write_ima_adpcm_mono: 256-byte blocks of 505 samples, the step
// index running on, a last partial block dropped; its "fact" chunk counts
// the samples the blocks hold.

#include "sigkit/wav/encoding.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// Reads the WAV file at `path` into `signal`, whatever it held before
/// (which is not released). Returns ok; data_truncated (the file ends
/// before the data its header declares: the complete frames present are
/// kept); read_failed (errno set; the frames read before the error are
/// kept); unsupported_encoding (an encoding sigkit cannot decode); the
/// header errors of probe_wav; out_of_memory; invalid_signal for a null
/// record, missing_argument for a null path. The record is empty (zeros
/// and a null array) after every status but ok, data_truncated and
/// read_failed. The array is never larger than the bytes of the file can
/// fill, whatever its header claims.
[[nodiscard]] Status read_wav(MultiSignal* signal, const char* path);

/// Writes `signal` (read only) to `path` in `encoding`, creating or
/// truncating it. Returns ok; missing_argument (a null path);
/// invalid_signal (a null record, a negative
/// frame count, a null array with frames to write, a rate below 1, a
/// channel count outside 1 .. 65535); unsupported_encoding (ms_adpcm,
/// unsupported, or ima_adpcm with more than one channel); too_large (a frame
/// wider than 65535 bytes, a byte rate past 32 bits, or a data size past 64
/// bits); in these cases no file is touched. Then open_failed or write_failed, errno set. The header
/// declares the whole signal before the samples go out, so a file left by a
/// write that failed halfway (a full disk) reads as data_truncated, never as
/// a complete file; writing under a temporary name and renaming is the
/// caller's choice.
[[nodiscard]] Status write_wav(const MultiSignal* signal, const char* path, SampleEncoding encoding);

}  // namespace sigkit
