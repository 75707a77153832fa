#pragma once
// What the readers of the formats a library decodes (FLAC, MP3, Ogg Vorbis,
// Opus) share: the input they hold, the failure that sticks once reading
// went wrong, the frame count and position, the tags, the checks a seek
// starts with; and, for those that decode a block of interleaved samples
// at a time, the loop that hands the blocks out as doubles.

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "sigkit/audio/internal/backend.hpp"
#include "sigkit/audio/internal/tags.hpp"

namespace sigkit::internal {

class DecoderBackend : public AudioReadBackend {
public:
    explicit DecoderBackend(SourcePtr source) : source_(std::move(source)) {}
    int64_t position() const override { return position_; }
    const AudioMetadata* metadata() const override { return &metadata_; }

protected:
    /// The failure reading ended with (ok while none), errno set again for
    /// read_failed: what every later read returns.
    Status sticky() const {
        if (failed_ == Status::read_failed) (void)source_failure(*source_);
        return failed_;
    }

    /// The checks of a seek to `frame` before the decoder moves: ok to go
    /// on (the failure cleared), not_seekable when `can_seek` is false,
    /// invalid_argument outside 0 .. total_ (when known), or a read or
    /// memory failure, which a seek cannot mend.
    Status seek_start(int64_t frame, bool can_seek) {
        if (!can_seek) return Status::not_seekable;
        if (frame < 0 || (total_ >= 0 && frame > total_)) return Status::invalid_argument;
        if (failed_ == Status::read_failed || failed_ == Status::out_of_memory) return sticky();
        failed_ = Status::ok;
        return Status::ok;
    }

    /// The status of a decoder's failure: read_failed (errno set) after a
    /// read error of the input or when the decoder says it could not read,
    /// out_of_memory when it says so, else data_corrupt.
    Status decoder_failure(bool could_not_read, bool out_of_memory) const {
        if (source_->error() != 0 || could_not_read) return source_failure(*source_);
        return out_of_memory ? Status::out_of_memory : Status::data_corrupt;
    }

    /// Fills info's shape once open: float32 frames at `rate`, the count
    /// when known.
    void describe(int32_t rate) {
        info.channel_count = channels_;
        info.sample_rate = rate;
        info.bits_per_sample = 0;
        info.frame_count = total_;
        info.length_unknown = total_ < 0;
    }

    /// Opens an Ogg file (Vorbis, Opus): `open_as(seekable)` opens the
    /// decoder on the input, measuring the file when `seekable`. A file cut
    /// short (or damaged near its end) has no last page for the decoder to
    /// measure it by, and it refuses the whole file: `close()` then drops
    /// what the first try made, and the file is read from the start as a
    /// stream instead, to its last complete packet, with its length unknown,
    /// no seeking, and data_truncated at the end (cut_short_). A file
    /// measured to its last complete page gets data_truncated after it when
    /// the stream's end is cut off.
    template <class OpenAs, class Close>
    Status open_ogg(const OpenAs& open_as, const Close& close) {
        const bool seekable = source_->seekable();
        Status status = open_as(seekable);
        if (seekable && status != Status::ok && status != Status::read_failed && status != Status::out_of_memory) {
            close();
            more_links_ = false;
            total_ = -1;
            if (!source_->seek(0)) return source_failure(*source_);
            status = open_as(false);
            cut_short_ = status == Status::ok;
        } else if (status == Status::ok && total_ >= 0) {
            short_of_header_ = !ogg_ends_whole(*source_);
            if (source_->error() != 0) return source_failure(*source_);
        }
        return status;
    }

    /// Keeps the tags among `count` Vorbis comments (libvorbisfile's and
    /// libopusfile's lists): ok or out_of_memory.
    Status keep_comments(char* const* comments, const int* lengths, int count) {
        try {
            for (int i = 0; i < count; ++i) {
                if (comments[i] == nullptr || lengths[i] < 0) continue;
                add_vorbis_comment(&metadata_, comments[i], static_cast<std::size_t>(lengths[i]));
            }
        } catch (const std::bad_alloc&) {
            return Status::out_of_memory;
        }
        return Status::ok;
    }

    SourcePtr source_;
    AudioMetadata metadata_;  ///< the file's tags
    int32_t channels_ = 0;
    int64_t total_ = -1;      ///< frames, -1 when unknown
    int64_t position_ = 0;    ///< the frame the next read hands out
    Status failed_ = Status::ok;
    bool short_of_header_ = false;  ///< total_ frames are there, fewer than a header says (or the end is cut)
    bool more_links_ = false;       ///< links of another layout follow the counted ones
    bool cut_short_ = false;        ///< it could not be measured: its end is missing
};

/// A reader whose decoder gives blocks of interleaved `Sample`s.
template <class Sample>
class BlockDecoderBackend : public DecoderBackend {
public:
    using DecoderBackend::DecoderBackend;

    /// Up to frame_count frames (never past total_ when stop_at_total_),
    /// then the failure that ended the reading, if any.
    Status read(double* frames, int64_t frame_count, int64_t* frames_read) override {
        *frames_read = 0;
        if (failed_ != Status::ok) return sticky();
        const int64_t asked = frame_count;
        if (stop_at_total_ && total_ >= 0) frame_count = std::min(frame_count, total_ - position_);
        int64_t got = 0;
        const int64_t channels = channels_;
        while (got < frame_count) {
            if (block_at_ == block_frames_ && !decode_next()) break;
            const int64_t n = std::min(frame_count - got, block_frames_ - block_at_);
            const Sample* from = block_ + block_at_ * channels;
            double* to = frames + got * channels;
            for (int64_t i = 0; i < n * channels; ++i) to[i] = static_cast<double>(from[i]);
            block_at_ += n;
            got += n;
            position_ += n;
        }
        *frames_read = got;
        // Links of another layout follow, or the header promised more:
        // never a silent end.
        if (failed_ == Status::ok && got < asked && position_ == total_ && (more_links_ || short_of_header_)) {
            failed_ = more_links_ ? Status::format_mismatch : Status::data_truncated;
        }
        return sticky();
    }

protected:
    /// Decodes the next block into block_ and block_frames_ (block_at_ is
    /// then 0); false at the end or on a failure (failed_ says which).
    virtual bool decode_next() = 0;

    /// Forgets the block held (before a seek).
    void drop_block() { block_frames_ = block_at_ = 0; }

    const Sample* block_ = nullptr;
    int64_t block_frames_ = 0;
    int64_t block_at_ = 0;      ///< the next frame of block_ to hand out
    bool stop_at_total_ = true;
};

}  // namespace sigkit::internal
