#pragma once
// The streaming WAV writer behind write_wav and the public WavWriter. It writes the header first with the placeholder 0xFFFFFFFF in the
// RIFF and data sizes (and in the "fact" count), so that a file cut off at
// any point reads back, by sigkit and libsndfile alike, as every frame that
// reached it; close() writes the real sizes when the stream is a regular
// file and leaves the placeholders on a pipe.
//
// Layout: "RIFF", "WAVE", a "JUNK" chunk of 28 zero bytes, "fmt ", "fact"
// for every encoding but linear PCM, "data". The JUNK chunk comes first so
// that a file whose RIFF size would pass 0xFFFFFFFE bytes (4 GiB) becomes
// RF64 at close: "RIFF" turns into "RF64" and the JUNK chunk into the
// "ds64" chunk that RF64 requires first, holding the 64-bit sizes. "fmt " is
// the 16-byte PCM form for 8- and 16-bit PCM in one or two channels, 18
// bytes (cbSize 0) for G.711 in one or two channels, 20 bytes for IMA
// ADPCM, and WAVE_FORMAT_EXTENSIBLE (40 bytes) for more than two channels or
// more than 16 bits per sample (24- and 32-bit PCM, both float widths),
// with the speaker mask of mono (front centre) or stereo (front left and
// right), and 0 (no assignment) for more channels.
//
// In the Wave64 form (WavContainer::w64; sigkit/wav/internal/w64_chunks.hpp)
// the same chunks come with GUIDs and 64-bit sizes, each starting at a
// multiple of 8 bytes, without JUNK: Wave64 needs no switch at 4 GiB. Its
// "fmt " is never EXTENSIBLE (the table's Wave64 form: 16 bytes for PCM
// and floats, 18 for G.711, 20 for IMA ADPCM), as sox and libsndfile
// write it; libsndfile reads EXTENSIBLE floats in Wave64 as integers. The
// form's and the data's sizes and the 64-bit "fact" count start as
// 0xFFFFFFFFFFFFFFFF, which the readers take as data running to the end of
// the file, and are written at close on a regular file. The data end the
// file, with no alignment after them (as sox and libsndfile write it: both
// take the bytes to the end of the file for data).

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <string>

#include "sigkit/core/metadata.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/wav/internal/format_writer.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/codec/dither_clamp.hpp"
#include "sigkit/codec/ima_adpcm.hpp"
#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

class StreamWriter {
public:
    /// Writes to `file` as it stands, closing it in close() (and on
    /// destruction) when `owns`.
    StreamWriter(std::FILE* file, bool owns);
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    /// Whether a file of this format can be written: ok, invalid_signal for
    /// a rate below 1 or a channel count outside 1 .. 65535,
    /// unsupported_encoding for ms_adpcm, unsupported, and ima_adpcm with
    /// more than one channel, too_large when a frame or the byte rate does
    /// not fit its field.
    static Status check_format(SampleEncoding encoding, int32_t sample_rate, int32_t channels);

    /// Whether a file of `frames` frames in this format has a data size
    /// that, with its header, fits 64 bits: ok or too_large. (IMA ADPCM
    /// counts the whole blocks it keeps.)
    static Status check_length(SampleEncoding encoding, int32_t channels, int64_t frames,
                               WavContainer container = WavContainer::riff);

    /// Checks the format and writes the header: the errors of
    /// check_format, open_failed for a null stream, write_failed. Past
    /// `rf64_threshold` data bytes close() writes RF64 even when the RIFF
    /// size would still fit (WavWriterOptions::rf64_threshold). `container`
    /// is riff (RIFF, RF64 past the threshold) or w64 (Wave64);
    /// invalid_argument for the others.
    Status open(SampleEncoding encoding, int32_t sample_rate, int32_t channels, uint64_t rf64_threshold = UINT64_MAX,
                WavContainer container = WavContainer::riff);

    /// Encodes `frames` interleaved frames. IMA ADPCM keeps samples back
    /// until they fill a block of 505.
    Status write(const double* samples, int64_t frames);

    /// For a caller that knows the length before writing (write_wav):
    /// puts the sizes of a file of `frames` frames in the header now, so
    /// that a file cut short by a failed write declares more than it holds
    /// and reads as data_truncated, never as complete. Regular files only
    /// (ok and nothing done on a pipe); close() still writes the sizes of
    /// what was written.
    Status announce_length(int64_t frames);

    /// Hands everything encoded so far (IMA ADPCM: the complete blocks) to
    /// the system.
    Status flush();

    /// Ends the data (an IMA ADPCM partial block is dropped, as the IMA
    /// ADPCM writer drops it), writes the pad byte, the real sizes when the
    /// stream is a regular file, and closes it when owned. ok or
    /// write_failed; the writer is done after it in both cases.
    Status close();

    int64_t frames_written() const { return frames_; }
    int32_t channel_count() const { return channels_; }

    /// Before open(): the metadata chunks to write (metadata_chunks.hpp
    /// says where they go). ok, or serialise_metadata's refusals.
    Status set_metadata(const AudioMetadata& metadata);

    /// From now on, adds TPDF dither of +-1 LSB to every sample of the
    /// linear PCM encodings before it is quantised, by the rule of
    /// sigkit/codec/dither_clamp.hpp (keyed by `seed`, the channel and the
    /// frame's index in the file). The other encodings are left as they are.
    void set_dither(uint64_t seed) {
        dither_ = true;
        dither_seed_ = seed;
    }

    /// Samples of `channel` that the encoding clamped (their rounded code
    /// lay outside the code range: linear PCM, and the 16-bit codes G.711
    /// and IMA ADPCM start from); NaNs are not counted. 0 for a channel
    /// that does not exist.
    int64_t clipped(int32_t channel) const;
    /// The largest |x| handed to write (NaN left out), before any dither or
    /// clamping.
    double input_peak() const { return input_peak_; }

private:
    Status failure_status();
    /// Encodes and writes samples [0, count) of the per-sample encodings.
    void encode_run(const double* samples, int64_t count);
    /// The dither and clamp rule of the samples written now.
    ClampRule clamp_rule() const;
    Status write_dithered(const double* samples, int64_t frames);
    /// Writes the sizes of a file of `frames` frames and `data_bytes` data
    /// bytes into the header (RF64 past the threshold).
    void write_sizes(int64_t frames, uint64_t data_bytes);
    /// Writes the Wave64 header: the form, "fmt ", "fact", the data chunk's header.
    void open_w64(const FormatFields& format);
    /// Writes a Wave64 chunk header for `contents` bytes (the placeholder as it is).
    void w64_chunk(const char* id, uint64_t contents);

    FileWriter out_;
    std::string chunks_before_data_;  ///< metadata chunks, written before "data"
    std::string chunks_after_data_;   ///< and after it (regular files only)
    bool opened_ = false;
    bool closed_ = false;
    SampleEncoding encoding_ = SampleEncoding::unsupported;
    int32_t channels_ = 0;
    int32_t frame_bytes_ = 0;
    bool w64_ = false;
    bool has_fact_ = false;
    uint64_t fact_offset_ = 0;
    uint64_t data_offset_ = 0;
    int64_t frames_ = 0;         ///< frames in the file (IMA ADPCM: in complete blocks)
    uint64_t data_bytes_ = 0;
    uint64_t rf64_threshold_ = UINT64_MAX;
    ImaState ima_{0, 0};
    int32_t pending_ = 0;        ///< IMA ADPCM: samples waiting for their block
    double block_input_[ima_mono_block_frames];
    bool dither_ = false;
    uint64_t dither_seed_ = 0;
    double clamp_levels_ = 0.0;  ///< the code count whose range clamps (0: none)
    bool dithered_ = false;      ///< the encoding takes dither (linear PCM)
    int64_t* clipped_ = nullptr;  ///< one count a channel
    double input_peak_ = 0.0;
};

}  // namespace sigkit::internal
