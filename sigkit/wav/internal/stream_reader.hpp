#pragma once
// The streaming WAV reader behind read_wav, probe_wav and the public
// WavReader: it walks the header once, then hands out frames as
// doubles through buffers of a fixed size, whatever the file's length, from
// a regular file or a pipe.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sigkit/core/metadata.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/wav/internal/riff_chunks.hpp"
#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

class StreamReader {
public:
    /// Reads from `file` as it stands, which it closes on destruction when
    /// `owns`. Call open() before anything else.
    StreamReader(std::FILE* file, bool owns);
    /// Reads from `input` as it stands; `input` outlives the reader.
    explicit StreamReader(ByteReader& input);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    /// Walks the header and fills info(). ok, or the errors of probe_wav;
    /// the reader is then unusable. A file of an encoding that sigkit cannot
    /// decode opens (its info is there to be read), but read() refuses it.
    Status open();
    const WavInfo& info() const { return info_; }

    /// Before open(): keep the metadata chunks the walk passes (on a pipe,
    /// those before the data), for metadata().
    void collect_metadata() { collect_metadata_ = true; }
    const AudioMetadata& metadata() const { return metadata_; }
    bool seekable() const { return source_.seekable(); }

    /// Reads up to `frames` frames, interleaved, into `out` (room for
    /// frames * channel_count doubles) and sets *read to the number read.
    /// ok: fewer than asked only at the end of the data. data_truncated: the
    /// file ended before the data its header declares (every complete frame
    /// before that point was handed out). read_failed: the system reported
    /// an error (errno set). unsupported_encoding: nothing can be decoded.
    Status read(double* out, int64_t frames, int64_t* read);

    /// Moves to frame `frame` (0 .. frame_count; frame_count is the end).
    /// Regular files only (not_seekable otherwise); PCM, float and G.711 in
    /// one step, ADPCM from the start of the block that holds the frame.
    /// invalid_argument for a frame outside the file.
    Status seek(int64_t frame);
    int64_t position() const { return position_; }

private:
    Status read_samples(double* out, int64_t frames, int64_t* read);
    Status read_blocks(double* out, int64_t frames, int64_t* read);
    /// Reads and decodes the next block into block_frames_.
    Status load_block();
    /// The status for a read that came up short.
    Status short_read_status() const;
    /// data_truncated (and the end) once no complete frame is left of a
    /// file shorter than its header says, else ok.
    Status truncated_end();

    std::FILE* file_;
    bool owns_;
    ByteCursor source_;
    RiffLayout layout_;
    WavInfo info_{};
    bool collect_metadata_ = false;
    AudioMetadata metadata_;
    bool opened_ = false;
    SampleEncoding encoding_ = SampleEncoding::unsupported;
    int32_t channels_ = 0;
    uint32_t frame_bytes_ = 0;  ///< bytes of a frame (per-sample encodings)
    AdpcmBlocks blocks_{};
    bool limited_ = false;      ///< data_limit_ holds (else the data run to the end of the stream)
    uint64_t data_limit_ = 0;   ///< data bytes this reader may take
    uint64_t consumed_ = 0;     ///< data bytes taken
    int64_t position_ = 0;      ///< frames handed out (or sought to)
    Status ended_ = Status::ok;  ///< what to report once the data ended early
    bool at_end_ = false;
    // ADPCM: the current block, decoded.
    double* block_samples_ = nullptr;
    unsigned char* block_bytes_ = nullptr;
    int32_t block_frames_ = 0;  ///< frames decoded in the current block
    int32_t block_next_ = 0;    ///< the next of them to hand out
    // Per-sample encodings: the raw bytes of a pass, 64 KiB or one frame
    // when a frame is wider (at most 65,535 channels of 8 bytes).
    unsigned char* buffer_ = nullptr;
    std::size_t buffer_bytes_ = 0;
};

}  // namespace sigkit::internal
