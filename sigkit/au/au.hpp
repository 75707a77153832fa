#pragma once
// Sun/NeXT AU files (".au", ".snd"): AuReader and AuWriter, streaming, a
// block of frames at a time, from and to regular files and pipes. AudioReader
// and AudioWriter (sigkit/audio/stream.hpp) use them for the au format.
//
// The layout, every field a big-endian 32-bit word: the magic ".snd", the
// offset of the samples from the file's start (24 or more), their size in
// bytes (0xFFFFFFFF: unknown, the samples run to the end), the encoding,
// the sample rate and the channel count; then, up to the samples, the
// annotation (text, NUL-terminated or padded with NULs); then the samples,
// interleaved, big-endian.
//
// Encodings (the stored code, then SampleEncoding): 1 mulaw (G.711 mu-law),
// 2 pcm_u8 (8-bit signed, decoded c / 128 as every n-bit code c gives
// c / 2^(n-1)), 3 pcm_s16, 4 pcm_s24, 5 pcm_s32, 6 float32, 7 float64,
// 27 alaw (G.711 A-law). The doubles are those of the WAV readers and
// writers for the same encoding (sigkit/codec/): integer codes rounded
// with halves up and clamped, NaN the lowest code; G.711 through its 16-bit
// reconstruction.
//
// Reading: a file of another encoding gives unsupported_encoding; a channel
// count outside 1 .. au_channels_max, a rate of 0 or above 2^31 - 1, or a
// data offset below 24 invalid_header; a file that ends inside its header
// or annotation header_truncated. The samples end at the declared size or
// at the end of the input, whichever comes first; a file shorter than its
// size reads every complete frame, then data_truncated. The annotation,
// up to its first NUL, becomes an ICMT tag of the metadata when it is not
// empty; it is read as it arrives, so its size in the header allocates
// nothing.
//
// Writing: the header with the size 0xFFFFFFFF, the annotation (the first
// ICMT tag of AuWriterOptions::metadata, with one to four NULs after it
// to a multiple of 4 bytes, as sox writes it; none without one, so the
// samples start at byte 24, as libsndfile writes them), then the
// samples. On a regular file flush() and close() write the real size (and
// a file whose samples pass 0xFFFFFFFE bytes keeps 0xFFFFFFFF: readers
// take it as "to the end"); on a pipe the size stays unknown, so an AU file
// can be written to standard output.
//
// Memory: a reader holds 64 KiB of bytes (one frame when a frame is
// wider), a writer 64 KiB and its annotation. Neither grows with the file.
//
// One object is used by one thread at a time; different objects are
// independent.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/dither.hpp"
#include "sigkit/core/metadata.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit {

/// The most channels an AU file is read or written with.
constexpr int32_t au_channels_max = 65535;

/// What an AU header says.
struct AuInfo {
    SampleEncoding encoding;     ///< of the stored code (see above)
    uint32_t encoding_code;   ///< as stored
    int32_t channel_count;
    int32_t sample_rate;
    int32_t bits_per_sample;  ///< 8, 16, 24, 32 or 64; 8 for G.711
    /// Frames a reader returns: the declared size's whole frames, or with
    /// the size unknown those the file holds; -1 on a pipe of unknown size.
    int64_t frame_count;
    bool length_unknown;  ///< the size is 0xFFFFFFFF
    bool truncated;       ///< the file is shorter than its declared size (known on a regular file)
    uint32_t data_offset;  ///< as stored
    int64_t data_size;     ///< as stored; -1 for 0xFFFFFFFF
};

/// Whether a file that starts with these bytes is an AU file: ".snd".
bool au_bytes_match(const unsigned char* bytes, std::size_t size);

/// Whether AuWriter writes `encoding` in `channel_count` channels: pcm_u8
/// (8-bit signed), pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw and
/// alaw in 1 .. au_channels_max.
bool au_encoding_writable(SampleEncoding encoding, int32_t channel_count);

/// Whether AuWriter stores `tag`: an ICMT tag (the annotation) whose text
/// holds no NUL byte.
bool au_tag_writable(const MetadataTag& tag);

/// An AU file being read, or nothing. Its life and its calls are
/// WavReader's (sigkit/wav/stream.hpp).
class AuReader {
public:
    AuReader() noexcept;
    ~AuReader();
    AuReader(AuReader&& other) noexcept;
    AuReader& operator=(AuReader&& other) noexcept;
    AuReader(const AuReader&) = delete;
    AuReader& operator=(const AuReader&) = delete;

    /// Reads the header from `input`, from where it stands (seek() needs an
    /// input that seeks). `input` stays the caller's and must outlive the
    /// open file. Statuses above; read_failed (errno set), out_of_memory;
    /// invalid_argument on an object already open.
    [[nodiscard]] Status open(ByteReader& input);

    /// Up to `frame_count` frames into `frames`, as WavReader::read. After
    /// a failure every later read gives it again with no frames.
    [[nodiscard]] Status read(double* frames, int64_t frame_count, int64_t* frames_read);
    /// To frame `frame` (0 .. frame_count): not_seekable on a pipe,
    /// invalid_argument outside the file.
    [[nodiscard]] Status seek(int64_t frame);
    /// The frame the next read starts at; -1 on an empty object.
    int64_t position() const;
    void close();

    bool is_open() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_open(); }
    /// Zeros on an empty object.
    const AuInfo& info() const;
    /// The annotation as an ICMT tag, when it holds text.
    const AudioMetadata& metadata() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

/// Choices of an AuWriter beyond its encoding.
struct AuWriterOptions {
    /// The first ICMT tag of this record becomes the annotation (its text
    /// must hold no NUL: invalid_argument otherwise); the rest is not
    /// written. Read by open() only; null writes no annotation.
    const AudioMetadata* metadata = nullptr;
    /// TPDF dither for linear PCM, as WavWriterOptions::dither adds it.
    bool dither = false;
    uint64_t dither_seed = default_dither_seed;
};

/// An AU file being written, or nothing. Its life and its calls are
/// WavWriter's (sigkit/wav/stream.hpp).
class AuWriter {
public:
    AuWriter() noexcept;
    ~AuWriter();  ///< finishes an open file, dropping the status
    AuWriter(AuWriter&& other) noexcept;
    AuWriter& operator=(AuWriter&& other) noexcept;
    AuWriter(const AuWriter&) = delete;
    AuWriter& operator=(const AuWriter&) = delete;

    /// Writes the header to `stream` (binary, for writing; it stays the
    /// caller's). Without writing: missing_argument, invalid_argument (an
    /// object already open, an annotation with a NUL), invalid_signal (a
    /// rate below 1, channels outside 1 .. au_channels_max),
    /// unsupported_encoding, out_of_memory. write_failed (errno set).
    [[nodiscard]] Status open(std::FILE* stream, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const AuWriterOptions& options = {});
    /// As WavWriter::write.
    [[nodiscard]] Status write(const double* frames, int64_t frame_count);
    /// Writes the size so far into the header (on a regular file), then
    /// hands the bytes to the system.
    [[nodiscard]] Status flush();
    /// The size, then releases everything: ok or the first failure.
    [[nodiscard]] Status close();

    int64_t frames() const;  ///< -1 on an empty object
    /// As WavWriter's: clamped samples of `channel`, of all, and the peak
    /// before dither and clamping.
    int64_t clipped_samples(int32_t channel) const;
    int64_t clipped_samples() const;
    double input_peak() const;

    bool is_open() const { return impl_ != nullptr; }
    explicit operator bool() const { return is_open(); }

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

/// What AuWriter::open gives for these arguments without writing: ok,
/// invalid_signal, unsupported_encoding or invalid_argument.
[[nodiscard]] Status check_au_writer_arguments(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                                               const AuWriterOptions& options = {});

}  // namespace sigkit
