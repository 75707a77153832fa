#pragma once
// Streaming AIFF and AIFF-C input and output, a block of frames at a time,
// through buffers of a fixed size. AiffReader and AiffWriter are move-only
// objects of the shape that sigkit/sigkit.hpp describes ("Objects that hold
// state"); AudioReader and AudioWriter (sigkit/audio/stream.hpp) use them
// for the aiff format.
//
// Reading: every file that probe_aiff describes (see sigkit/aiff/info.hpp
// for the walk's rules), from a regular file or a pipe. An n-bit code c of
// a sample b bytes wide decodes to c / 2^(8b - 1) exactly (big-endian, or
// little-endian for "sowt"); floats to exactly the stored value; G.711 to
// its 16-bit reconstruction s as s / 32768, the values of the WAV readers.
// On a pipe the reader never seeks: an SSND chunk before COMM cannot be
// read (unexpected_layout), the frame count is COMM's (limited to the SSND
// size) and a short file shows as data_truncated when its samples run out.
//
// Writing: plain AIFF for big-endian linear PCM (pcm_u8 as 8-bit signed,
// pcm_s16, pcm_s24, pcm_s32); AIFF-C with its FVER chunk for float32
// ("fl32"), float64 ("fl64"), mulaw ("ulaw"), alaw ("alaw") and, with
// AiffWriterOptions::little_endian, little-endian linear PCM ("sowt").
// Doubles are quantised by the rule of the WAV writers (2^n levels,
// rounded with halves up, clamped, NaN the lowest code; float32 the
// nearest float). The layout is FORM, [FVER,] COMM, SSND (offset and block
// size 0), then a pad byte after an odd count of sample bytes. The header
// goes out first with a frame count of 0; flush() and close() write the
// real counts, so a process that dies leaves a file that reads back every
// frame written before its last flush(). An AIFF file's sizes must be
// written back into its header, so the writer needs a regular file: on a
// pipe open() gives not_seekable. The FORM size is kept below 2^31 (the
// format's sizes are signed 32-bit): a write that would pass it gives
// too_large and writes nothing.
//
// Memory: a reader holds 64 KiB of bytes (one frame when a frame is wider),
// a writer 64 KiB. Neither grows with the file.
//
// One object is used by one thread at a time; different objects are
// independent.

#include <cstdint>
#include <cstdio>

#include "sigkit/aiff/info.hpp"
#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/dither.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit {

/// An AIFF or AIFF-C file being read, or nothing.
class AiffReader {
public:
    AiffReader() noexcept = default;
    ~AiffReader();  ///< releases the file (closing it when open(path) opened it)
    AiffReader(AiffReader&& other) noexcept;
    AiffReader& operator=(AiffReader&& other) noexcept;
    AiffReader(const AiffReader&) = delete;
    AiffReader& operator=(const AiffReader&) = delete;

    /// Opens the file at `path` and walks its chunks. ok, or one of
    /// probe_aiff's statuses with the object left empty and errno kept;
    /// missing_argument for a null or empty path, invalid_argument on an
    /// object already open. A file of a compression type sigkit cannot
    /// decode opens: its info is there, read() refuses it.
    [[nodiscard]] Status open(const char* path);
    /// The same on a stream open for reading in binary mode, from where it
    /// stands (offsets count from there). The stream stays the caller's.
    [[nodiscard]] Status open(std::FILE* stream);
    /// The same on any source of bytes (sigkit/core/byte_reader.hpp), from
    /// where it stands; seek() needs one that seeks. `input` stays the
    /// caller's and must outlive the open file.
    [[nodiscard]] Status open(ByteReader& input);

    /// What the file holds; a zeroed record on an empty object.
    const AiffInfo& info() const;

    /// Reads up to `frame_count` frames into `frames` (room for frame_count
    /// * channel_count doubles, interleaved) and sets *frames_read. ok
    /// (fewer than asked only at the end, 0 after it); data_truncated (the
    /// file holds fewer frames than COMM declares: every complete frame was
    /// handed out, the last ones by this call; later calls give it again
    /// with none); read_failed (errno set; every later call gives it);
    /// unsupported_encoding; invalid_argument (a null pointer, a negative
    /// count, an empty object).
    [[nodiscard]] Status read(double* frames, int64_t frame_count, int64_t* frames_read);

    /// Moves to frame `frame` (0 .. info().frame_count, the end) for the
    /// next read, in one step. not_seekable on a pipe (nothing moved),
    /// invalid_argument for a frame outside the file or an empty object,
    /// read_failed (errno set), unsupported_encoding.
    [[nodiscard]] Status seek(int64_t frame);

    /// The frame the next read starts at; -1 on an empty object.
    int64_t position() const;

    /// Releases everything now, as the destructor does.
    void close();

    bool is_open() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_open(); }

private:
    class Impl;
    [[nodiscard]] Status adopt(Impl* made);
    Impl* impl_ = nullptr;
};

/// Choices of an AiffWriter beyond its encoding.
struct AiffWriterOptions {
    /// Linear PCM little-endian, as AIFF-C "sowt"; otherwise big-endian in
    /// plain AIFF. No effect on the other encodings.
    bool little_endian = false;
    /// Dither for linear PCM as the WAV writers add it (WavWriterOptions):
    /// x + d * 2^(1 - bits) before rounding, d = tpdf_dither(dither_seed,
    /// channel, frame in the file); the same bytes for any cut into blocks.
    bool dither = false;
    uint64_t dither_seed = default_dither_seed;
};

/// An AIFF or AIFF-C file being written, or nothing.
class AiffWriter {
public:
    AiffWriter() noexcept = default;
    ~AiffWriter();  ///< finishes the file as close() does, dropping the status
    AiffWriter(AiffWriter&& other) noexcept;
    AiffWriter& operator=(AiffWriter&& other) noexcept;  ///< finishes what it held, then takes `other`'s
    AiffWriter(const AiffWriter&) = delete;
    AiffWriter& operator=(const AiffWriter&) = delete;

    /// Creates or truncates the file at `path` and writes its header. ok;
    /// without touching a file: missing_argument (null or empty path),
    /// invalid_argument (already open), invalid_signal (a rate below 1, a
    /// channel count outside 1 .. 32767), unsupported_encoding (one AIFF
    /// does not hold: aiff_encoding_writable); then open_failed or
    /// write_failed (errno set), which leave whatever the system made of
    /// the file. On failure the writer stays empty.
    [[nodiscard]] Status open(const char* path, WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const AiffWriterOptions& options = {});
    /// The same on a stream open for writing in binary mode, from where it
    /// stands; not_seekable (nothing written) when it is not a regular file
    /// that can seek. The stream stays the caller's: close() flushes it.
    [[nodiscard]] Status open(std::FILE* stream, WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const AiffWriterOptions& options = {});

    /// Encodes `frame_count` interleaved frames. ok; too_large (the file
    /// would pass the format's size: nothing of this call is written);
    /// write_failed (errno set; every later call reports it);
    /// invalid_argument (a null pointer with frames, a negative count, an
    /// empty object).
    [[nodiscard]] Status write(const double* frames, int64_t frame_count);

    /// Writes the header's counts for the frames so far and hands
    /// everything to the system.
    [[nodiscard]] Status flush();

    /// Frames written so far; -1 on an empty object.
    int64_t frames() const;

    /// Samples of `channel` (from 0) clamped so far, dither included, by
    /// the rule of WavWriter::clipped_samples (linear PCM and the 16-bit
    /// codes of G.711; never floats; NaN not counted); 0 for an empty
    /// object or a channel that does not exist.
    int64_t clipped_samples(int32_t channel) const;
    /// The same summed over the channels.
    int64_t clipped_samples() const;
    /// The largest |x| handed to write so far (NaN left out), before any
    /// dither or clamping; 0 for an empty object.
    double input_peak() const;

    /// Ends the file (pad byte, counts) and closes a file open(path)
    /// opened: ok or write_failed (errno set), the first failure of any
    /// earlier call included; invalid_argument on an empty object.
    [[nodiscard]] Status close();

    bool is_open() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_open(); }

private:
    class Impl;
    [[nodiscard]] Status adopt(std::FILE* file, bool owns, WavEncoding encoding, int32_t sample_rate,
                               int32_t channel_count, const AiffWriterOptions& options);
    Impl* impl_ = nullptr;
};

/// What AiffWriter::open gives for these arguments without touching a
/// file: ok, invalid_signal or unsupported_encoding.
[[nodiscard]] Status check_aiff_writer_arguments(WavEncoding encoding, int32_t sample_rate, int32_t channel_count);

/// Whether AiffWriter writes `encoding` (in 1 .. 32767 channels): pcm_u8
/// (8-bit signed), pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw,
/// alaw.
bool aiff_encoding_writable(WavEncoding encoding);

}  // namespace sigkit
