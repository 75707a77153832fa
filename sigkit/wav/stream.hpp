#pragma once
// Streaming WAV input and output: files of any length, from and to regular
// files or pipes (standard input and output included), through buffers of a
// fixed size. WavReader and WavWriter are move-only objects of the shape
// that sigkit/sigkit.hpp describes ("Objects that hold state"): made empty,
// opened by open(), every call that can fail returns a Status
// (status_message gives its text), nothing is printed or thrown.
//
// Reading:
//
//   sigkit::WavReader in;
//   if (in.open("in.wav") != sigkit::Status::ok) { ... }
//   std::vector<double> block(4096 * in.info().channel_count);
//   int64_t got = 0;
//   do {
//       if (in.read(block.data(), 4096, &got) != sigkit::Status::ok) break;
//       ... got frames, interleaved, in block ...
//   } while (got == 4096);
//   // the destructor (or in.close()) releases the file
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
//   sigkit::WavWriter out;
//   if (out.open("out.wav", sigkit::SampleEncoding::pcm_s24, 48000, 2) != sigkit::Status::ok) { ... }
//   ... out.write(frames, count) as often as needed ...
//   sigkit::Status st = out.close();   // the real sizes; check st
//
// The writer writes the layout of write_wav, and for the same frames the
// same bytes, however they are split between calls. Its header goes out
// first with the placeholder 0xFFFFFFFF in the RIFF and data sizes (and in
// the "fact" count), which readers (sigkit's and libsndfile) take as "the
// data run to the end of the file": a process that dies while writing
// leaves a file that reads back every frame written before its last
// flush(). close() writes the real sizes when the output is a regular file,
// as RF64 when the RIFF size would pass 0xFFFFFFFE bytes (or the data pass
// WavWriterOptions::rf64_threshold); on a pipe, and on a file opened for
// appending (where every write lands at the end), the placeholders stay.
// IMA ADPCM is written in whole blocks of 505 samples; the samples of a
// last partial block are dropped at close, as write_ima_adpcm_mono drops
// them.
//
// Statuses common to every call: missing_argument for a null pointer that
// is needed (a path, a stream, an array with frames in it, an out-parameter),
// invalid_frame_count for a negative count, invalid_argument for a call on
// an empty or closed object and for open() on one that is already open.
//
// Memory: a reader holds 64 KiB of bytes (one frame when a frame is wider:
// at most 65,535 channels of 8 bytes), and for ADPCM one block of bytes
// and its decoded frames (at most 1 MiB for the largest blocks); a writer
// 64 KiB and, for IMA ADPCM, one block of input. Neither grows with the
// file.
//
// One object is used by one thread at a time; different objects are
// independent.

#include <cstdint>
#include <cstdio>

#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/dither.hpp"
#include "sigkit/core/metadata.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"

namespace sigkit {

/// A WAV file being read, or nothing (default-constructed, moved from,
/// closed, or after a failed open).
class WavReader {
public:
    WavReader() noexcept = default;
    /// Releases the file (closing it when open(path) opened it).
    ~WavReader();
    WavReader(WavReader&& other) noexcept;
    WavReader& operator=(WavReader&& other) noexcept;
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    /// Opens the file at `path` and reads its header. ok; or one of
    /// probe_wav's statuses (open_failed, read_failed, header_truncated,
    /// unexpected_layout, invalid_header, out_of_memory), with the object
    /// left empty and errno kept. A file of an encoding sigkit cannot decode
    /// opens: its info is there, read() refuses it.
    [[nodiscard]] Status open(const char* path);

    /// The same on a stream already open for reading in binary mode, as it
    /// stands (standard input included): the file's offsets count from
    /// there. The stream stays the caller's: close() does not close it.
    [[nodiscard]] Status open(std::FILE* stream);

    /// The same on any source of bytes (sigkit/core/byte_reader.hpp), from
    /// where it stands; seek() needs one that seeks. `input` stays the
    /// caller's and must outlive the open file.
    [[nodiscard]] Status open(ByteReader& input);

    /// What the file holds (see sigkit/wav/info.hpp); a zeroed record when
    /// the reader is empty. The record lives as long as the open file.
    const WavInfo& info() const;

    /// Reads up to `frame_count` frames into `frames` (room for frame_count *
    /// channel_count doubles, interleaved), setting *frames_read. Returns ok
    /// (fewer frames than asked only at the end of the data, 0 after it);
    /// data_truncated (the file ended before the data its header declares:
    /// every complete frame was handed out, the last ones by this call);
    /// read_failed (errno set); unsupported_encoding; and the common
    /// statuses above. After data_truncated or read_failed every further
    /// read returns the same status and no frames.
    [[nodiscard]] Status read(double* frames, int64_t frame_count, int64_t* frames_read);

    /// Moves to frame `frame`, 0 to the file's frame_count (the end), for the
    /// next read: in one step for PCM, float and G.711, from the start of the
    /// enclosing block for ADPCM. not_seekable on a pipe (nothing moved),
    /// invalid_argument for a frame outside the file, read_failed (errno
    /// set), unsupported_encoding.
    [[nodiscard]] Status seek(int64_t frame);

    /// The file's metadata (sigkit/core/metadata.hpp): its tags, bext,
    /// iXML, cue points and their labels, smpl and inst, and every other
    /// chunk as bytes; "fmt ", "fact", "data", "ds64" and filler chunks are
    /// not metadata. On a pipe only the chunks before the data are there.
    /// An empty record when the reader is empty. The record lives as long
    /// as the open file.
    const AudioMetadata& metadata() const;

    /// The frame the next read starts at; 0 when the reader is empty.
    int64_t position() const;

    /// Releases the file now, as the destructor does; the reader is empty
    /// afterwards. Nothing to report: a reader's close cannot lose data.
    void close();

    bool is_open() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_open(); }

private:
    class Impl;
    Impl* impl_ = nullptr;
};

/// The former name of Dither (sigkit/core/dither.hpp), kept for one release.
using WavDither [[deprecated("use Dither")]] = Dither;

/// Choices of a WavWriter beyond its format.
struct WavWriterOptions {
    /// Data bytes past which close() writes RF64 even though the RIFF size
    /// would still fit in 32 bits: the file then has "RF64", the "ds64"
    /// chunk and 0xFFFFFFFF in its 32-bit sizes, as a file past 4 GiB has.
    /// The default, UINT64_MAX, switches only at the 4 GiB limit; 0 makes
    /// every file with data RF64. Meant for tests of programs that must
    /// cross the switch with small files, and for callers whose readers
    /// want RF64 throughout.
    uint64_t rf64_threshold = UINT64_MAX;

    /// Dither for the linear PCM encodings (pcm_u8, pcm_s16, pcm_s24,
    /// pcm_s32); the others are written as they are. With Dither::tpdf
    /// each sample x is written as x + d * 2^(1 - bits), d the triangular
    /// dither of +-1 LSB that tpdf_dither (sigkit/core/dither.hpp) gives
    /// for `dither_seed`, the channel and the frame's index in the file:
    /// the same bytes for any cut into blocks, on every machine. The
    /// rounding error then no longer follows the signal (no harmonics), at
    /// the price of noise 4.8 dB above plain rounding's. Off by default:
    /// a copy stays bit-exact.
    Dither dither = Dither::none;
    uint64_t dither_seed = default_dither_seed;

    /// Metadata chunks to write (null: none; the file is then byte for byte
    /// what it was without). Read by open() only. They go after "fmt " (and
    /// "fact"), before "data": "bext", "iXML", LIST/INFO, "cue ",
    /// LIST/adtl, "smpl", "inst", then the raw chunks read before the data;
    /// the raw chunks marked after_data go after the data on a regular file
    /// and before it on a pipe. Text fields are written as their bytes.
    /// open() refuses with invalid_argument an id that is not four bytes, a
    /// raw chunk with a structural id ("fmt ", "fact", "data", "ds64",
    /// "RIFF", "RF64", "BW64"), a bext field longer than its room or a cue
    /// text kind other than labl, note and ltxt; with too_large a chunk
    /// past 32-bit sizes. Wave64 files are written without metadata: a
    /// writer with container `w64` and a metadata record refuses to open
    /// (invalid_argument).
    const AudioMetadata* metadata = nullptr;

    /// The form of the file: `riff` (RIFF, RF64 past rf64_threshold) or
    /// `w64` (Sony Wave64: GUID chunk ids, 64-bit sizes, no 4 GiB switch;
    /// the same "fmt " chunk, encodings and samples). The open of a writer
    /// gives invalid_argument for `rf64` and `bw64`.
    WavContainer container = WavContainer::riff;
};

/// Whether a WavWriter takes `metadata` (WavWriterOptions::metadata): ok,
/// or the status its open() would refuse it with.
[[nodiscard]] Status check_wav_metadata(const AudioMetadata& metadata);

/// A WAV file being written, or nothing (default-constructed, moved from,
/// closed, or after a failed open).
class WavWriter {
public:
    WavWriter() noexcept = default;
    /// Finishes the file as close() does, dropping the status: call close()
    /// to learn whether the file is whole.
    ~WavWriter();
    WavWriter(WavWriter&& other) noexcept;
    /// Finishes what this writer held (status dropped), then takes `other`'s.
    WavWriter& operator=(WavWriter&& other) noexcept;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    /// Creates or truncates the file at `path` and writes its header. ok;
    /// without touching any file: invalid_signal (a rate below 1, a channel
    /// count outside 1 .. 65535), unsupported_encoding (ms_adpcm,
    /// unsupported, or ima_adpcm with more than one channel), too_large (a
    /// frame wider than 65535 bytes, a byte rate past 32 bits) and the
    /// common statuses; then open_failed or write_failed (errno set), which
    /// leave whatever the system made of the file. On failure the writer
    /// stays empty.
    [[nodiscard]] Status open(const char* path, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const WavWriterOptions& options = {});

    /// The same on a stream open for writing in binary mode, as it stands
    /// (standard output included). The stream stays the caller's: close()
    /// flushes it but does not close it.
    [[nodiscard]] Status open(std::FILE* stream, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const WavWriterOptions& options = {});

    /// Encodes `frame_count` frames of `frames` (frame_count * channel_count
    /// doubles, interleaved) by the rules of write_wav. ok; write_failed
    /// (errno set; every later call reports it again); the common statuses.
    [[nodiscard]] Status write(const double* frames, int64_t frame_count);

    /// Hands every frame encoded so far (IMA ADPCM: every complete block) to
    /// the system, so that the file holds them should the process die.
    [[nodiscard]] Status flush();

    /// Frames that the file will hold at close (IMA ADPCM: in complete
    /// blocks so far); 0 when the writer is empty.
    int64_t frames() const;

    /// Samples of `channel` (from 0) clamped so far: those whose rounded
    /// code lay outside the encoding's range (linear PCM, and the 16-bit
    /// codes of G.711 and IMA ADPCM; never for floats), dither included;
    /// NaNs are not counted. 0 for an empty writer or a channel that does
    /// not exist: ask before close().
    int64_t clipped_samples(int32_t channel) const;
    /// The same summed over the channels.
    int64_t clipped_samples() const;
    /// The largest |x| handed to write so far (NaN left out), before any
    /// dither or clamping; 0 for an empty writer.
    double input_peak() const;

    /// Ends the file: the pad byte, the real sizes on a regular file (RF64
    /// past 4 GiB), the close of a file that open(path) opened. Returns ok or
    /// write_failed (errno set), the first failure of any earlier call
    /// included; the writer is empty afterwards in both cases.
    /// invalid_argument when it was already empty.
    [[nodiscard]] Status close();

    bool is_open() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_open(); }

private:
    class Impl;
    Impl* impl_ = nullptr;
};

}  // namespace sigkit
