#pragma once
// Streaming audio input and output in any format sigkit reads or writes,
// from and to regular files or streams (pipes, standard input and output),
// a block of frames at a time. Both classes follow the shape of every
// object that holds state (sigkit/sigkit.hpp): made empty, opened by a
// member that returns a Status, moved but never copied, released by their
// destructor.
//
//   sigkit::AudioReader in;
//   if (sigkit::Status st = in.open("in.flac"); st != sigkit::Status::ok) { ... }
//   std::vector<double> block(4096 * in.info().channel_count);
//   int64_t got = 0;
//   do {
//       if (in.read(block.data(), 4096, &got) != sigkit::Status::ok) break;
//       ... got frames, interleaved ...
//   } while (got == 4096);
//
//   sigkit::AudioWriter out;
//   if (out.open("out.flac", sigkit::AudioFormat::flac, sigkit::SampleEncoding::pcm_s24, 48000, 2) != ok) { ... }
//   ... out.write(frames, count) as often as needed ...
//   sigkit::Status st = out.close();   // check it
//
// Formats. An input's format is found from its first bytes (never from its
// name); bytes of no known format are handed to the WAV reader, which gives
// its own statuses for them. On a pipe the first bytes are kept and handed
// on, so a format is told without seeking. WAV goes through WavReader and
// WavWriter (sigkit/wav/stream.hpp) unchanged: the same doubles, bytes and
// statuses. FLAC is read and written with libFLAC: n-bit codes give
// c / 2^(n-1) (the same doubles as libsndfile's sf_readf_double), and
// doubles are written by the rule of the WAV writers (sample_to_pcm16 with
// 2^n levels: rounded, halves up, clamped, NaN the lowest code). A FLAC
// frame is handed out only when it passed libFLAC's CRCs, starts at the
// sample after the previous frame and agrees with STREAMINFO (channels,
// bits per sample, rate, block size at most the maximum, one below the
// minimum only last); anything else in the frames is data_corrupt, with
// every frame before it handed out. Where the file ends inside a frame (or
// libFLAC cannot take the bytes from the last good frame to the end as a
// frame), the file is taken as cut: data_truncated after its complete
// frames when they fall short of STREAMINFO's count, or when there is no
// count; bytes after every counted frame (a tag) end the stream. A whole
// read from the start without a seek is checked against STREAMINFO's MD5
// signature (AudioReadOptions::check_flac_md5): a mismatch is
// data_corrupt from the read that reaches the end. AIFF and AIFF-C go
// through AiffReader and AiffWriter (sigkit/aiff/stream.hpp), AU through
// AuReader and AuWriter (sigkit/au/au.hpp), as they are. Each format is
// reached through its row of the format table (sigkit/audio/format.hpp).
//
// MP3 (libmpg123), Ogg Vorbis (libvorbisfile) and Opus (libopusfile) are
// read only, as the decoders' 32-bit floats (exact in a double), with the
// encoder's delay and padding removed where the file says them (an MP3
// file's LAME/Info tag, an Ogg stream's pre-skip and granule positions), so
// the frames are the encoder's input. Opus always decodes at 48000 Hz.
// frame_count is -1 where the file cannot say before its end: on a pipe,
// an Ogg stream and an MP3 stream without a LAME/Info tag; on a regular
// file an MP3 file without the tag is counted by a scan of its frame
// headers (nothing is cut from it: its delay is not known). An MP3 file's
// tag count is trusted: a shorter stream ends with data_truncated, frames
// past it are not handed out. Ogg: the first stream of the codec in a file
// of several logical streams; chained streams one after another while they
// keep the first one's channels and rate, then format_mismatch. Ogg pages
// are checked before the decoder sees them (whole, CRC, sequence number
// within their stream; a regular file is read through once at open for
// it): the frames before the first page that fails, then data_corrupt, or
// data_truncated where the pages stop; a file of headers only (an empty
// input encoded) is 0 frames, ok. Seeks are to the frame. A seek to frame 0
// gives the samples of a read from the start, to the bit, in every format
// (MP3: a new decoder). Elsewhere an MP3 seek decodes from a few MPEG
// frames before the target, so its samples are within a float ulp or two
// (1e-6) of a read from the start; after an Opus seek the decoder restarts
// 80 ms early, so the samples converge on (rather than equal) those of a
// read from the start.
//
// Dither and clamping are the same in every format: AudioWriteOptions::dither
// adds the position-keyed TPDF dither of the WAV writers, and every writer
// counts the samples it clamps (clipped_samples) and keeps the peak it was
// given (input_peak).
//
// Memory: fixed for every format: the WAV, AIFF and AU readers' and
// writers' buffers;
// for FLAC one decoded block (at most 65535 frames of 8 channels) and the
// encoder's own state; for MP3 and Opus one decoded packet (at most 1152
// and 5760 frames), for Vorbis the decoder's own buffers; for Ogg also the
// page check's buffers (a few pages' worth, at most 320 KiB).

#include <cstdint>
#include <cstdio>
#include <memory>

#include "sigkit/aiff/stream.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/audio/info.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/stream.hpp"

namespace sigkit {

namespace internal {
class AudioReadBackend;
class AudioWriteBackend;
}  // namespace internal

/// Choices for a reader, with defaults for every format.
struct AudioReadOptions {
    /// FLAC: check the decoded samples against the MD5 signature in
    /// STREAMINFO when the file is read from its start to its end without
    /// a seek (a mismatch is data_corrupt from the read that reaches the
    /// end, every frame handed out before it). A signature of all zeros
    /// (not computed) is not checked. Off saves the sum's time where speed
    /// matters more than the check.
    bool check_flac_md5 = true;
};

/// An audio file being read.
class AudioReader {
public:
    AudioReader() noexcept;
    ~AudioReader();
    AudioReader(AudioReader&& other) noexcept;
    AudioReader& operator=(AudioReader&& other) noexcept;
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    /// Opens the file at `path` and reads its headers. Statuses as
    /// probe_audio's; invalid_argument on an object already open. A WAV
    /// file of an encoding sigkit cannot decode opens (its info is there)
    /// and read refuses it.
    [[nodiscard]] Status open(const char* path, const AudioReadOptions& options = AudioReadOptions());
    /// The same on a stream open for reading in binary mode, from where it
    /// stands. The stream stays the caller's: close does not close it.
    [[nodiscard]] Status open(std::FILE* stream, const AudioReadOptions& options = AudioReadOptions());

    /// Reads up to `frame_count` frames into `frames` (room for frame_count
    /// * channel_count doubles, interleaved) and sets *frames_read. ok
    /// (fewer frames than asked only at the end, 0 after it);
    /// data_truncated (the file ended before the frames its header
    /// declares: every complete frame was handed out); data_corrupt (FLAC:
    /// a damaged frame, see below; the frames before it were handed out);
    /// read_failed (errno set); unsupported_encoding; invalid_argument (a
    /// null pointer, a negative count, an empty object). After any failure
    /// every further read returns it again with no frames.
    [[nodiscard]] Status read(double* frames, int64_t frame_count, int64_t* frames_read);

    /// Moves to frame `frame` (0 to the frame count, the end) for the next
    /// read, exactly: the next read starts with that frame's samples.
    /// not_seekable on a pipe, invalid_argument for a frame outside the
    /// file, read_failed (errno set), data_corrupt.
    [[nodiscard]] Status seek(int64_t frame);

    /// Releases everything; the file is closed when open(path) opened it.
    void close();

    bool is_open() const { return backend_ != nullptr; }
    explicit operator bool() const { return is_open(); }
    /// What the file holds; zeros on an empty object.
    const AudioInfo& info() const;
    /// The frame the next read starts at; -1 on an empty object.
    int64_t position() const;
    /// The file's metadata (sigkit/core/metadata.hpp): a WAV or Wave64
    /// file's as WavReader::metadata gives it; a FLAC, Ogg Vorbis or Opus
    /// file's Vorbis comments, an MP3 file's ID3v2 text frames and ID3v1
    /// fields, and an AIFF file's text chunks (AiffReader::metadata) as
    /// tags (see audio_tag_comment_name); an AU file's annotation as an
    /// ICMT tag (sigkit/au/au.hpp); an empty record on an empty object.
    const AudioMetadata& metadata() const;

private:
    std::unique_ptr<internal::AudioReadBackend> backend_;
};

/// Choices for a writer, with defaults for every format.
struct AudioWriteOptions {
    /// FLAC compression level 0 (fastest) .. 8 (smallest); -1 takes
    /// libFLAC's default (5). The decoded samples are the same at every
    /// level.
    int32_t flac_compression_level = -1;
    /// Dither for the linear PCM encodings of every format (WAV pcm_u8,
    /// pcm_s16, pcm_s24, pcm_s32; FLAC at every width), as
    /// WavWriterOptions::dither describes it: x + d * 2^(1 - bits) before
    /// rounding, d = tpdf_dither(dither_seed, channel, frame in the file).
    /// The same bytes for any cut into blocks. Off by default.
    Dither dither = Dither::none;
    uint64_t dither_seed = default_dither_seed;
    /// FLAC: the tags of this record that have a Vorbis comment name
    /// (audio_tag_comment_name) are written as a VORBIS_COMMENT block; the
    /// rest of the record is not. Their text must be UTF-8
    /// (audio_tag_writable), else open() gives invalid_argument. Null (the default), or a record without
    /// such tags, writes the file as before. Read by open() only. WAV takes
    /// its metadata from wav.metadata.
    const AudioMetadata* metadata = nullptr;
    /// WAV: the WAV writer's own options (its RF64 switch and metadata).
    /// Its dither and dither_seed are not read: the two above take their
    /// place.
    WavWriterOptions wav;
    /// AIFF: the AIFF writer's own options (little-endian PCM as "sowt").
    /// Its dither and dither_seed are not read: the two above take their
    /// place.
    AiffWriterOptions aiff;
};

/// An audio file being written.
class AudioWriter {
public:
    AudioWriter() noexcept;
    ~AudioWriter();  ///< finishes an open file, dropping the status: call close() to learn it
    AudioWriter(AudioWriter&& other) noexcept;
    AudioWriter& operator=(AudioWriter&& other) noexcept;
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    /// Creates or truncates the file at `path` and writes its header.
    /// Without touching a file: missing_argument (null path),
    /// invalid_argument (an object already open, a compression level
    /// outside -1 .. 8), unsupported_format (a format this build does not
    /// write: mp3, ogg_vorbis, opus), format_not_built (FLAC
    /// without libFLAC), unsupported_encoding (an encoding the format cannot
    /// hold: see audio_encoding_writable), invalid_signal (a rate below 1,
    /// channels outside the format's range: WAV and AU 1 .. 65535, AIFF
    /// 1 .. 32767, FLAC 1 .. 8),
    /// invalid_rate (FLAC: a rate above 1048575), too_large. open_failed and
    /// write_failed (errno set) leave whatever the system made of the file.
    [[nodiscard]] Status open(const char* path, AudioFormat format, SampleEncoding encoding, int32_t sample_rate,
                              int32_t channel_count, const AudioWriteOptions& options = AudioWriteOptions());
    /// The same on a stream open for writing in binary mode. The stream
    /// stays the caller's. On a pipe a FLAC file's STREAMINFO keeps a frame
    /// count of 0 (unknown) and no MD5, as libFLAC cannot seek back.
    [[nodiscard]] Status open(std::FILE* stream, AudioFormat format, SampleEncoding encoding, int32_t sample_rate,
                              int32_t channel_count, const AudioWriteOptions& options = AudioWriteOptions());

    /// Encodes `frame_count` interleaved frames. ok; invalid_argument (a
    /// null pointer with frames to write, a negative count, an empty
    /// object); write_failed (errno set; every later call reports it).
    [[nodiscard]] Status write(const double* frames, int64_t frame_count);
    /// Hands what is encoded so far to the system.
    [[nodiscard]] Status flush();
    /// Ends the file (sizes, STREAMINFO) and releases everything: ok or the
    /// first failure of any call; invalid_argument on an empty object.
    [[nodiscard]] Status close();

    bool is_open() const { return backend_ != nullptr; }
    explicit operator bool() const { return is_open(); }
    /// Frames written so far; -1 on an empty object.
    int64_t frames() const;
    /// Samples of `channel` (from 0) clamped so far, dither included, by
    /// the rule of WavWriter::clipped_samples (every format); 0 for an
    /// empty object or a channel that does not exist: ask before close().
    int64_t clipped_samples(int32_t channel) const;
    /// The same summed over the channels.
    int64_t clipped_samples() const;
    /// The largest |x| handed to write so far (NaN left out), before any
    /// dither or clamping; 0 for an empty object.
    double input_peak() const;

private:
    std::unique_ptr<internal::AudioWriteBackend> backend_;
};

/// Whether a writer of `format` takes `encoding` in `channel_count`
/// channels: WAV as wav_encoding_writable; FLAC pcm_u8 (8-bit), pcm_s16,
/// pcm_s24 and pcm_s32 in 1 .. 8 channels; false for formats this build
/// does not write.
bool audio_encoding_writable(AudioFormat format, SampleEncoding encoding, int32_t channel_count);

/// The encodings a writer of `format` takes, as their names joined by ", "
/// ("pcm_u8, pcm_s16, pcm_s24, pcm_s32" for FLAC), for messages; "" for a
/// format this build does not write. Never null.
const char* audio_writable_encodings(AudioFormat format);

}  // namespace sigkit
