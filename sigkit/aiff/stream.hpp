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
#include "sigkit/core/metadata.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit {

/// An AIFF or AIFF-C file being read, or nothing. Its life and its calls
/// are WavReader's (sigkit/wav/stream.hpp); what differs is said here.
class AiffReader {
public:
    AiffReader() noexcept = default;
    ~AiffReader();
    AiffReader(AiffReader&& other) noexcept;
    AiffReader& operator=(AiffReader&& other) noexcept;
    AiffReader(const AiffReader&) = delete;
    AiffReader& operator=(const AiffReader&) = delete;

    /// As WavReader::open, with probe_aiff's statuses; missing_argument for
    /// a null or empty path, invalid_argument on an object already open.
    [[nodiscard]] Status open(const char* path);
    /// The same on a stream, as WavReader takes one.
    [[nodiscard]] Status open(std::FILE* stream);
    /// The same on any source of bytes (sigkit/core/byte_reader.hpp), from
    /// where it stands; seek() needs one that seeks. `input` stays the
    /// caller's and must outlive the open file.
    [[nodiscard]] Status open(ByteReader& input);

    /// What the file holds; a zeroed record on an empty object.
    const AiffInfo& info() const;

    /// The text chunks the walk passed, as LIST/INFO tags in file order:
    /// NAME as INAM, AUTH as IART, ANNO as ICMT (one tag each), "(c) " as
    /// ICOP, the stored bytes without the NULs that end them. A text chunk
    /// larger than metadata_chunk_max is named in `skipped` instead; one
    /// cut short by the end of the file is left out. On a pipe the walk
    /// stops at the samples, so chunks after SSND are not seen. Empty on
    /// an empty object.
    const AudioMetadata& metadata() const;

    /// As WavReader::read; data_truncated when the file holds fewer frames
    /// than COMM declares.
    [[nodiscard]] Status read(double* frames, int64_t frame_count, int64_t* frames_read);

    /// As WavReader::seek, always in one step.
    [[nodiscard]] Status seek(int64_t frame);

    /// The frame the next read starts at; -1 on an empty object.
    int64_t position() const;

    /// As WavReader::close.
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
    /// TPDF dither for linear PCM, as WavWriterOptions::dither adds it
    /// (sigkit/codec/dither_clamp.hpp).
    bool dither = false;
    uint64_t dither_seed = default_dither_seed;
};

/// An AIFF or AIFF-C file being written, or nothing. Its life and its calls
/// are WavWriter's (sigkit/wav/stream.hpp); what differs is said here.
class AiffWriter {
public:
    AiffWriter() noexcept = default;
    ~AiffWriter();
    AiffWriter(AiffWriter&& other) noexcept;
    AiffWriter& operator=(AiffWriter&& other) noexcept;
    AiffWriter(const AiffWriter&) = delete;
    AiffWriter& operator=(const AiffWriter&) = delete;

    /// As WavWriter::open, with channel counts 1 .. 32767, unsupported_encoding
    /// for what AIFF does not hold (aiff_encoding_writable) and no
    /// too_large.
    [[nodiscard]] Status open(const char* path, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const AiffWriterOptions& options = {});
    /// The same on a stream, which must be a regular file that can seek:
    /// not_seekable otherwise, with nothing written.
    [[nodiscard]] Status open(std::FILE* stream, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const AiffWriterOptions& options = {});

    /// As WavWriter::write; too_large when the file would pass the format's
    /// size (nothing of this call is written).
    [[nodiscard]] Status write(const double* frames, int64_t frame_count);

    /// Writes the header's counts for the frames so far, then as
    /// WavWriter::flush.
    [[nodiscard]] Status flush();

    /// Frames written so far; -1 on an empty object.
    int64_t frames() const;

    /// As WavWriter's: the clamped samples of `channel`, of all channels,
    /// and the peak before dither and clamping.
    int64_t clipped_samples(int32_t channel) const;
    int64_t clipped_samples() const;
    double input_peak() const;

    /// As WavWriter::close (the pad byte, the counts).
    [[nodiscard]] Status close();

    bool is_open() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_open(); }

private:
    class Impl;
    [[nodiscard]] Status adopt(std::FILE* file, bool owns, SampleEncoding encoding, int32_t sample_rate,
                               int32_t channel_count, const AiffWriterOptions& options);
    Impl* impl_ = nullptr;
};

/// What AiffWriter::open gives for these arguments without touching a
/// file: ok, invalid_signal or unsupported_encoding.
[[nodiscard]] Status check_aiff_writer_arguments(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count);

/// Whether AiffWriter writes `encoding` (in 1 .. 32767 channels): pcm_u8
/// (8-bit signed), pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw,
/// alaw.
bool aiff_encoding_writable(SampleEncoding encoding);

}  // namespace sigkit
