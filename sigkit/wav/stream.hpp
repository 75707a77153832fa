#pragma once
// Streaming WAV input and output: files of any length, from and to regular
// files or pipes (standard input and output included), through buffers of a
// fixed size. Each direction is an opaque handle with open / read or write /
// close functions; nothing is printed, every function returns a Status
// (status_message gives its text).
//
// Reading:
//
//   sigkit::WavReader* in = nullptr;
//   if (sigkit::wav_reader_open(&in, "in.wav") != sigkit::Status::ok) { ... }
//   const sigkit::WavInfo* info = sigkit::wav_reader_info(in);
//   std::vector<double> block(4096 * info->channel_count);
//   int64_t got = 0;
//   do {
//       if (sigkit::wav_reader_read(in, block.data(), 4096, &got) != sigkit::Status::ok) break;
//       ... got frames, interleaved, in block ...
//   } while (got == 4096);
//   sigkit::wav_reader_close(in);
//
// The reader reads every file that read_wav reads, to the same doubles
// (see sigkit/wav/wav_file.hpp), and gives the file's WavInfo as probe_wav
// does. On a pipe it never seeks: the chunks after the data are not listed,
// a "data" chunk before "fmt " cannot be read (unexpected_layout), the frame
// count is the one the header declares (-1 for a streaming size, read to
// the end), and a short file shows as data_truncated when its data run out.
//
// Writing:
//
//   sigkit::WavWriter* out = nullptr;
//   if (sigkit::wav_writer_open(&out, "out.wav", sigkit::WavEncoding::pcm_s24, 48000, 2) != ok) { ... }
//   ... sigkit::wav_writer_write(out, frames, count) as often as needed ...
//   sigkit::Status st = sigkit::wav_writer_close(out);   // the real sizes; check st
//
// The writer writes the layout of write_wav, and for the same frames the
// same bytes, however they are split between calls. Its header goes out
// first with the placeholder 0xFFFFFFFF in the RIFF and data sizes (and in
// the "fact" count), which readers (sigkit's and libsndfile) take as "the
// data run to the end of the file": a process that dies while writing
// leaves a file that reads back every frame written before its last
// wav_writer_flush. wav_writer_close writes the real sizes when the output
// is a regular file, as RF64 when the RIFF size would pass 0xFFFFFFFE bytes;
// on a pipe, and on a file opened for appending (where every write lands at
// the end), the placeholders stay. IMA ADPCM is written in whole blocks of
// 505 samples; the samples of a last partial block are dropped at close, as
// write_ima_adpcm_mono drops them.
//
// Memory: a reader holds 64 KiB of bytes (one frame when a frame is wider:
// at most 65,535 channels of 8 bytes), and for ADPCM one block of bytes
// and its decoded frames (at most 1 MiB for the largest blocks); a writer
// 64 KiB and, for IMA ADPCM, one block of input. Neither grows with the
// file.
//
// Handles are not shared between threads without a lock; different handles
// are independent.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// An open WAV file being read.
struct WavReader;

/// Opens the file at `path` and reads its header. On ok, *reader is a new
/// handle to release with wav_reader_close. Otherwise *reader is null and
/// the status is one of probe_wav's (open_failed, read_failed,
/// header_truncated, unexpected_layout, invalid_header, out_of_memory), or
/// invalid_argument for a null argument. A file of an encoding sigkit
/// cannot decode opens: its info is there, wav_reader_read refuses it.
[[nodiscard]] Status wav_reader_open(WavReader** reader, const char* path);

/// The same on a stream already open for reading in binary mode, as it
/// stands (standard input included): the file's offsets count from there.
/// The stream stays the caller's: wav_reader_close does not close it.
[[nodiscard]] Status wav_reader_open_stream(WavReader** reader, std::FILE* stream);

/// What the file holds (see sigkit/wav/info.hpp). Null for a null reader.
/// The record lives as long as the handle.
const WavInfo* wav_reader_info(const WavReader* reader);

/// Reads up to `frame_count` frames into `frames` (room for frame_count *
/// channel_count doubles, interleaved), setting *frames_read. Returns ok
/// (fewer frames than asked only at the end of the data, 0 after it);
/// data_truncated (the file ended before the data its header declares:
/// every complete frame was handed out, the last ones by this call);
/// read_failed (errno set); unsupported_encoding; invalid_argument (a null
/// pointer, a negative count). After data_truncated or read_failed every
/// further read returns the same status and no frames.
[[nodiscard]] Status wav_reader_read(WavReader* reader, double* frames, int64_t frame_count,
                                        int64_t* frames_read);

/// Moves to frame `frame`, 0 to the file's frame_count (the end), for the
/// next read: in one step for PCM, float and G.711, from the start of the
/// enclosing block for ADPCM. not_seekable on a pipe, invalid_argument for
/// a frame outside the file, read_failed (errno set).
[[nodiscard]] Status wav_reader_seek(WavReader* reader, int64_t frame);

/// The frame the next read starts at; -1 for a null reader.
int64_t wav_reader_position(const WavReader* reader);

/// Releases the handle, closing the file when wav_reader_open opened it. A
/// null reader is ignored.
void wav_reader_close(WavReader* reader);

/// A WAV file being written.
struct WavWriter;

/// Creates or truncates the file at `path` and writes its header. On ok,
/// *writer is a new handle to finish with wav_writer_close. Otherwise
/// *writer is null, no file is touched for invalid_argument (null
/// arguments), invalid_signal (a rate below 1, a channel count outside 1 ..
/// 65535), unsupported_encoding (ms_adpcm, unsupported, or ima_adpcm with
/// more than one channel) and too_large (a frame wider than 65535 bytes, a
/// byte rate past 32 bits), and open_failed, write_failed (errno set) leave
/// whatever the system made of the file.
[[nodiscard]] Status wav_writer_open(WavWriter** writer, const char* path, WavEncoding encoding,
                                        int32_t sample_rate, int32_t channel_count);

/// The same on a stream open for writing in binary mode, as it stands
/// (standard output included). The stream stays the caller's:
/// wav_writer_close flushes it but does not close it.
[[nodiscard]] Status wav_writer_open_stream(WavWriter** writer, std::FILE* stream, WavEncoding encoding,
                                               int32_t sample_rate, int32_t channel_count);

/// Encodes `frame_count` frames of `frames` (frame_count * channel_count
/// doubles, interleaved) by the rules of write_wav. ok; invalid_argument (a
/// null pointer with frames to write, a negative count); write_failed
/// (errno set; every later call reports it again).
[[nodiscard]] Status wav_writer_write(WavWriter* writer, const double* frames, int64_t frame_count);

/// Hands every frame encoded so far (IMA ADPCM: every complete block) to
/// the system, so that the file holds them should the process die.
[[nodiscard]] Status wav_writer_flush(WavWriter* writer);

/// Sets the data size in bytes past which wav_writer_close writes RF64 even
/// though the RIFF size would still fit in 32 bits: the file then has
/// "RF64", the "ds64" chunk and 0xFFFFFFFF in its 32-bit sizes, as a file
/// past 4 GiB has. The default, UINT64_MAX, switches only at the 4 GiB
/// limit; 0 makes every file with data RF64. Meant for tests of programs
/// that must cross the switch with small files, and for callers whose
/// readers want RF64 throughout. Call it before wav_writer_close; ok, or
/// invalid_argument for a null writer.
[[nodiscard]] Status wav_writer_set_rf64_threshold(WavWriter* writer, uint64_t data_bytes);

/// Frames that the file will hold at close (IMA ADPCM: in complete blocks
/// so far); -1 for a null writer.
int64_t wav_writer_frames(const WavWriter* writer);

/// Ends the file: the pad byte, the real sizes on a regular file (RF64
/// past 4 GiB), the close of a file that wav_writer_open opened. Returns ok
/// or write_failed (errno set), the first failure of any earlier call
/// included; releases the handle in every case. A null writer gives
/// invalid_argument.
[[nodiscard]] Status wav_writer_close(WavWriter* writer);

/// unique_ptr deleters, for C++ callers who want the handle released on
/// every path. A writer released this way is closed, but the status of its
/// close is lost: call wav_writer_close(ptr.release()) to learn it.
struct WavReaderCloser {
    void operator()(WavReader* reader) const { wav_reader_close(reader); }
};
struct WavWriterCloser {
    void operator()(WavWriter* writer) const { (void)wav_writer_close(writer); }
};
using WavReaderPtr = std::unique_ptr<WavReader, WavReaderCloser>;
using WavWriterPtr = std::unique_ptr<WavWriter, WavWriterCloser>;

}  // namespace sigkit
