// FLAC input with libFLAC's stream decoder, on the FILE* the reader was
// given: decoded a frame (one FLAC block) at a time into a buffer of
// doubles, n-bit codes c as c / 2^(n-1).
//
// A frame is handed out only when it passed libFLAC's checks (header and
// frame CRCs), starts at the sample just after the previous one and agrees
// with STREAMINFO (channels, bits, rate, a block size within its minimum and
// maximum, a shorter block only last). Whatever else comes is damage
// (data_corrupt), except where the file ends: bytes libFLAC cannot take as a
// whole frame running to the end of the file are a cut (data_truncated when
// the frames fall short of STREAMINFO's count, or when the count is not
// known), and after every counted frame they are trailing bytes (a tag) and
// end the stream. Read from the start to the end without a seek, the
// samples are checked against STREAMINFO's MD5 signature (when it is not
// all zeros, libFLAC's mark of "not computed"): a mismatch is data_corrupt
// after the last frame.

#include <FLAC/stream_decoder.h>
#include <sys/types.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

#include "sigkit/audio/internal/decoder_backend.hpp"
#include "sigkit/audio/internal/flac_common.hpp"

namespace sigkit::internal {

namespace {

const char* block_name(FLAC__MetadataType type) {
    switch (type) {
        case FLAC__METADATA_TYPE_STREAMINFO: return "STREAMINFO";
        case FLAC__METADATA_TYPE_PADDING: return "PADDING";
        case FLAC__METADATA_TYPE_APPLICATION: return "APPLICATION";
        case FLAC__METADATA_TYPE_SEEKTABLE: return "SEEKTABLE";
        case FLAC__METADATA_TYPE_VORBIS_COMMENT: return "VORBIS_COMMENT";
        case FLAC__METADATA_TYPE_CUESHEET: return "CUESHEET";
        case FLAC__METADATA_TYPE_PICTURE: return "PICTURE";
        default: return "UNKNOWN";
    }
}

/// block_ points into buffer_: the frames of the last decoded FLAC frame,
/// interleaved. The reading runs to the stream's end, whatever STREAMINFO
/// counts.
class FlacReadBackend final : public BlockDecoderBackend<double> {
public:
    FlacReadBackend(SourcePtr source, bool check_md5)
        : BlockDecoderBackend(std::move(source)), check_md5_(check_md5) {
        stop_at_total_ = false;
    }
    ~FlacReadBackend() override {
        if (decoder_ != nullptr) {
            (void)FLAC__stream_decoder_finish(decoder_);
            FLAC__stream_decoder_delete(decoder_);
        }
    }

    Status open();
    Status seek(int64_t frame) override;

private:
    static FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                 void* self);
    static FLAC__StreamDecoderSeekStatus on_seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self);
    static FLAC__StreamDecoderLengthStatus on_length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* self);
    static FLAC__bool on_eof(const FLAC__StreamDecoder*, void* self);
    static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                   const FLAC__int32* const buffer[], void* self);
    static void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self);
    /// libFLAC's process_until_end_of_metadata, listing the blocks it
    /// passes over unparsed; false where libFLAC failed.
    bool read_metadata();
    static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self);

    bool decode_next() override;
    Status start_decoder();
    /// Whether a frame libFLAC decoded may be handed out (see the top).
    bool frame_fits(const FLAC__FrameHeader& header, int64_t first) const;
    /// The status the stream's end gives: ok, data_truncated or data_corrupt.
    Status end_status();

    bool seekable_ = false;
    FLAC__StreamDecoder* decoder_ = nullptr;

    bool have_streaminfo_ = false;
    bool bad_streaminfo_ = false;
    double scale_ = 0.0;   ///< 1 / 2^(bits - 1)

    std::vector<double> buffer_;
    int64_t next_sample_ = 0;    ///< the stream position just past block_

    bool at_end_ = false;    ///< a seek to the end: nothing more to decode until the next seek
    bool seeking_ = false;   ///< errors while libFLAC searches are its own business
    bool frame_failed_check_ = false;  ///< the error callback saw a damaged frame; its samples are not handed out
    bool out_of_memory_ = false;

    uint32_t bits_ = 0;          ///< STREAMINFO's fields each frame must agree with
    uint32_t rate_ = 0;
    uint32_t min_block_ = 0;
    uint32_t max_block_ = 0;
    bool check_md5_ = true;      ///< the caller's choice
    bool md5_live_ = true;       ///< libFLAC is summing the samples: no seek since open
    bool lost_sync_ = false;     ///< libFLAC skipped bytes it could not take as a frame
    bool cut_in_frame_ = false;  ///< the input ended inside a frame (or its header)
    bool short_block_ = false;   ///< a block below STREAMINFO's minimum came: it must be the last
    bool after_seek_ = false;    ///< the next frame is the rest of the one a seek landed in
    bool finished_ = false;      ///< the decoder was finished for its MD5 verdict
    bool restarting_ = false;    ///< the metadata goes by again: info keeps what it has
};

FLAC__StreamDecoderReadStatus FlacReadBackend::on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                       size_t* bytes, void* self) {
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    const int64_t got = static_cast<FlacReadBackend*>(self)->source_->callback_read(buffer, *bytes);
    *bytes = got > 0 ? static_cast<size_t>(got) : 0;
    if (got < 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FlacReadBackend::on_seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self) {
    InputSource& source = *static_cast<FlacReadBackend*>(self)->source_;
    if (!source.seekable()) return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
    return source.seek(offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FlacReadBackend::on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self) {
    const InputSource& source = *static_cast<FlacReadBackend*>(self)->source_;
    if (!source.seekable()) return FLAC__STREAM_DECODER_TELL_STATUS_UNSUPPORTED;
    *offset = source.position();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacReadBackend::on_length(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                           void* self) {
    const InputSource& source = *static_cast<FlacReadBackend*>(self)->source_;
    if (!source.seekable()) return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = static_cast<FLAC__uint64>(source.size());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacReadBackend::on_eof(const FLAC__StreamDecoder*, void* self) {
    return static_cast<FlacReadBackend*>(self)->source_->ended();
}

FLAC__StreamDecoderWriteStatus FlacReadBackend::on_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* self) {
    auto* me = static_cast<FlacReadBackend*>(self);
    const int64_t first = frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                              ? static_cast<int64_t>(frame->header.number.sample_number)
                              : -1;
    if (!me->frame_fits(frame->header, first)) {
        me->frame_failed_check_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const int64_t n = frame->header.blocksize;
    if (n < me->min_block_ && !me->after_seek_) me->short_block_ = true;
    me->after_seek_ = false;
    const int32_t channels = me->channels_;
    try {
        me->buffer_.resize(static_cast<std::size_t>(n * channels));
    } catch (const std::bad_alloc&) {
        me->out_of_memory_ = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    double* out = me->buffer_.data();
    const double scale = me->scale_;
    for (int32_t c = 0; c < channels; ++c) {
        const FLAC__int32* in = buffer[c];
        for (int64_t i = 0; i < n; ++i) out[i * channels + c] = static_cast<double>(in[i]) * scale;
    }
    me->block_ = me->buffer_.data();
    me->block_frames_ = n;
    me->block_at_ = 0;
    me->next_sample_ = first + n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

bool FlacReadBackend::frame_fits(const FLAC__FrameHeader& header, int64_t first) const {
    // A frame whose check failed comes out as silence; after skipped bytes
    // libFLAC may fill the gap with silence too (two frames in one call):
    // neither is handed out. A block below STREAMINFO's minimum (but the
    // rest of the one a seek landed in) must be the last: nothing after it
    // is handed out either.
    if (frame_failed_check_ || lost_sync_ || block_frames_ > 0 || short_block_) return false;
    if (first != next_sample_) return false;
    if (static_cast<int32_t>(header.channels) != channels_ || header.bits_per_sample != bits_ ||
        header.sample_rate != rate_) {
        return false;
    }
    const int64_t n = header.blocksize;
    if (n < 1 || (max_block_ > 0 && n > max_block_)) return false;
    return true;
}

void FlacReadBackend::on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self) {
    auto* me = static_cast<FlacReadBackend*>(self);
    if (me->restarting_) return;
    AudioInfo& info = me->info;
    if (info.chunk_count < audio_listed_chunks_max) {
        AudioChunk& chunk = info.chunks[info.chunk_count];
        std::strncpy(chunk.id, block_name(metadata->type), sizeof chunk.id - 1);
        chunk.offset = -1;
        chunk.size = metadata->length;
    }
    ++info.chunk_count;
    if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        const FLAC__StreamMetadata_VorbisComment& comments = metadata->data.vorbis_comment;
        try {
            for (FLAC__uint32 i = 0; i < comments.num_comments; ++i) {
                add_vorbis_comment(&me->metadata_, reinterpret_cast<const char*>(comments.comments[i].entry),
                                   comments.comments[i].length);
            }
        } catch (const std::bad_alloc&) {
            me->out_of_memory_ = true;
        }
        return;
    }
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || me->have_streaminfo_) return;
    const FLAC__StreamMetadata_StreamInfo& si = metadata->data.stream_info;
    me->have_streaminfo_ = true;
    if (si.channels < 1 || si.channels > 8 || si.bits_per_sample < 4 || si.bits_per_sample > 32 ||
        si.sample_rate < 1 || si.sample_rate > 0x7FFFFFFF || si.max_blocksize > 65535) {
        me->bad_streaminfo_ = true;
        return;
    }
    me->channels_ = static_cast<int32_t>(si.channels);
    me->bits_ = si.bits_per_sample;
    me->rate_ = si.sample_rate;
    me->min_block_ = si.min_blocksize;
    me->max_block_ = si.max_blocksize;
    me->scale_ = std::ldexp(1.0, -static_cast<int>(si.bits_per_sample - 1));
    me->total_ = si.total_samples > 0 ? static_cast<int64_t>(si.total_samples) : -1;
    info.channel_count = me->channels_;
    info.sample_rate = static_cast<int32_t>(si.sample_rate);
    info.bits_per_sample = static_cast<int32_t>(si.bits_per_sample);
    info.encoding = flac_encoding_of_bits(info.bits_per_sample);
    info.frame_count = me->total_;
    info.length_unknown = me->total_ < 0;
}

void FlacReadBackend::on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self) {
    auto* me = static_cast<FlacReadBackend*>(self);
    if (me->seeking_) return;
    // Lost sync is judged by what comes next: a frame (damage), or the
    // end of the input (a cut, or trailing bytes after the counted frames).
    // libFLAC says it also when the input ends inside a frame, then goes on
    // searching the rest of that frame, where a false sync code gives a
    // bad header or CRC: those belong to the same run of bytes.
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC) {
        me->lost_sync_ = true;
    } else if (!me->lost_sync_) {
        me->frame_failed_check_ = true;
    }
}

Status FlacReadBackend::start_decoder() {
    decoder_ = FLAC__stream_decoder_new();
    if (decoder_ == nullptr) return Status::out_of_memory;
    (void)FLAC__stream_decoder_set_md5_checking(decoder_, check_md5_ && md5_live_);
    (void)FLAC__stream_decoder_set_metadata_respond_all(decoder_);
    // libFLAC allocates a PICTURE block's MIME type, description and data by
    // the lengths the block states, which no check holds to the block's own
    // length: a few bytes could ask for gigabytes. sigkit keeps no picture,
    // so libFLAC passes over them unparsed; read_metadata lists them.
    (void)FLAC__stream_decoder_set_metadata_ignore(decoder_, FLAC__METADATA_TYPE_PICTURE);
    const FLAC__StreamDecoderInitStatus init =
        FLAC__stream_decoder_init_stream(decoder_, on_read, on_seek, on_tell, on_length, on_eof, on_write, on_metadata,
                                         on_error, this);
    if (init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR) return Status::out_of_memory;
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) return Status::invalid_header;
    return Status::ok;
}

Status FlacReadBackend::open() {
    seekable_ = source_->seekable();
    info.format = AudioFormat::flac;
    if (const Status started = start_decoder(); started != Status::ok) return started;
    const bool went = read_metadata();
    if (source_->error() != 0) return source_failure(*source_);
    if (out_of_memory_ || FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) {
        return Status::out_of_memory;
    }
    if (bad_streaminfo_) return Status::invalid_header;
    if (!have_streaminfo_) {
        return FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM || !went
                   ? Status::header_truncated
                   : Status::invalid_header;
    }
    if (info.chunk_count > 0 && std::strcmp(info.chunks[0].id, "STREAMINFO") != 0) return Status::invalid_header;
    return Status::ok;
}

bool FlacReadBackend::read_metadata() {
    // One block a step: a step in which no block reached on_metadata read a
    // PICTURE block, which libFLAC passes over unparsed (start_decoder);
    // its size is the bytes the step went past its 4-byte header, where
    // the position can be told (a regular file), else -1.
    for (;;) {
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
        if (state != FLAC__STREAM_DECODER_SEARCH_FOR_METADATA && state != FLAC__STREAM_DECODER_READ_METADATA) {
            return true;
        }
        const int32_t seen = info.chunk_count;
        FLAC__uint64 before = 0;
        FLAC__uint64 after = 0;
        const bool placed = state == FLAC__STREAM_DECODER_READ_METADATA &&
                            FLAC__stream_decoder_get_decode_position(decoder_, &before) != 0;
        if (FLAC__stream_decoder_process_single(decoder_) == 0) return false;
        if (info.chunk_count != seen || restarting_) continue;
        const FLAC__StreamDecoderState now = FLAC__stream_decoder_get_state(decoder_);
        if (now == FLAC__STREAM_DECODER_END_OF_STREAM || now == FLAC__STREAM_DECODER_ABORTED) continue;
        if (info.chunk_count < audio_listed_chunks_max) {
            AudioChunk& chunk = info.chunks[info.chunk_count];
            std::strncpy(chunk.id, block_name(FLAC__METADATA_TYPE_PICTURE), sizeof chunk.id - 1);
            chunk.offset = -1;
            chunk.size = placed && FLAC__stream_decoder_get_decode_position(decoder_, &after) != 0 && after >= before + 4
                             ? static_cast<int64_t>(after - before - 4)
                             : -1;
        }
        ++info.chunk_count;
    }
}

bool FlacReadBackend::decode_next() {
    block_frames_ = 0;
    block_at_ = 0;
    if (at_end_ || finished_) return false;
    while (block_frames_ == 0) {
        const FLAC__StreamDecoderState before = FLAC__stream_decoder_get_state(decoder_);
        if (before == FLAC__STREAM_DECODER_END_OF_STREAM) break;
        const bool went = FLAC__stream_decoder_process_single(decoder_) != 0;
        const FLAC__StreamDecoderState after = FLAC__stream_decoder_get_state(decoder_);
        if (source_->error() != 0) {
            failed_ = Status::read_failed;
            return false;
        }
        if (out_of_memory_ || after == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR) {
            failed_ = Status::out_of_memory;
            return false;
        }
        if (frame_failed_check_) {
            failed_ = Status::data_corrupt;
            return false;
        }
        if (after == FLAC__STREAM_DECODER_END_OF_STREAM) {
            // The input ended while libFLAC was reading a frame header or
            // a frame: a frame cut short.
            if (!went) cut_in_frame_ = true;
            if (block_frames_ == 0) break;
        } else if (!went) {
            failed_ = Status::data_corrupt;
            return false;
        }
    }
    if (block_frames_ > 0) return true;
    failed_ = end_status();
    return false;
}

Status FlacReadBackend::end_status() {
    const bool cut = lost_sync_ || cut_in_frame_;
    // Short of STREAMINFO's count is a cut file; without a count, a frame
    // that the end of the input cut short.
    if (total_ >= 0 ? next_sample_ < total_ : cut) return Status::data_truncated;
    if (!check_md5_ || !md5_live_) return Status::ok;
    // Every frame from the first went through libFLAC's MD5 sum: finishing
    // the decoder compares it with STREAMINFO's (libFLAC skips an all-zero
    // signature). A later seek starts the decoder again.
    finished_ = true;
    md5_live_ = false;
    return FLAC__stream_decoder_finish(decoder_) != 0 ? Status::ok : Status::data_corrupt;
}

Status FlacReadBackend::seek(int64_t frame) {
    if (const Status checked = seek_start(frame, seekable_); checked != Status::ok) return checked;
    frame_failed_check_ = false;
    lost_sync_ = false;
    cut_in_frame_ = false;
    short_block_ = false;
    md5_live_ = false;  // libFLAC stops summing at a seek
    drop_block();
    if (finished_) {
        // The decoder was finished at the end for its MD5 verdict: start it
        // again from the file's first byte, its metadata read past.
        FLAC__stream_decoder_delete(decoder_);
        decoder_ = nullptr;
        finished_ = false;
        if (!source_->seek(0)) {
            failed_ = source_->error() != 0 ? source_failure(*source_) : Status::read_failed;
            return failed_;
        }
        const Status started = start_decoder();
        restarting_ = true;
        const bool went = started == Status::ok && FLAC__stream_decoder_process_until_end_of_metadata(decoder_) != 0;
        restarting_ = false;
        if (started != Status::ok || !went || source_->error() != 0 || out_of_memory_) {
            failed_ = started == Status::out_of_memory || out_of_memory_ ? Status::out_of_memory
                      : source_->error() != 0                            ? source_failure(*source_)
                                                                         : Status::read_failed;
            return failed_;
        }
    }
    if (total_ >= 0 && frame == total_) {
        // The end: libFLAC seeks only to a sample that exists. Decode on
        // from there to nothing by marking the stream as read through.
        next_sample_ = frame;
        position_ = frame;
        at_end_ = true;
        return Status::ok;
    }
    at_end_ = false;
    next_sample_ = frame;
    after_seek_ = true;
    const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(decoder_);
    if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR) {
        (void)FLAC__stream_decoder_flush(decoder_);
    }
    seeking_ = true;
    const bool sought = FLAC__stream_decoder_seek_absolute(decoder_, static_cast<FLAC__uint64>(frame)) != 0;
    seeking_ = false;
    if (!sought) {
        if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_SEEK_ERROR) {
            (void)FLAC__stream_decoder_flush(decoder_);
        }
        if (source_->error() != 0) {
            (void)source_failure(*source_);
            failed_ = Status::read_failed;
        } else {
            failed_ = frame_failed_check_ ? Status::data_corrupt : Status::data_truncated;
        }
        return failed_;
    }
    if (frame_failed_check_) {
        failed_ = Status::data_corrupt;
        return failed_;
    }
    position_ = frame;
    return Status::ok;
}

}  // namespace

Status open_flac_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source, const AudioReadOptions& options) {
    auto* made = new (std::nothrow) FlacReadBackend(std::move(source), options.check_flac_md5);
    if (made == nullptr) return Status::out_of_memory;
    return open_made(backend, made);
}

}  // namespace sigkit::internal
