// FLAC output with libFLAC's stream encoder on the writer's FILE*: doubles
// become n-bit codes by the WAV writers' rule (their dither, clamp count and
// peak included), a block of frames at a time.

#include <FLAC/format.h>
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "sigkit/audio/internal/backend.hpp"
#include "sigkit/audio/internal/tags.hpp"
#include "sigkit/audio/internal/flac_common.hpp"
#include "sigkit/codec/dither_clamp.hpp"

namespace sigkit::internal {

namespace {

/// Frames converted and handed to the encoder per call.
constexpr int64_t chunk_frames = 4096;

/// The signed code of x in a `bits`-bit format: v = (x + 1) * 0.5 * 2^bits,
/// clamped to 2^bits - 1 above and 0 below (NaN 0), rounded with halves up,
/// less 2^(bits - 1): the rule of sample_to_pcm16 and the WAV writers.
FLAC__int32 code_of(double x, double levels, double top, int64_t half) {
    double v = (x + 1.0) * 0.5 * levels;
    if (v > top) {
        v = top;
    } else if (!(v >= 0.0)) {
        v = 0.0;
    }
    return static_cast<FLAC__int32>(static_cast<int64_t>(v + 0.5) - half);
}

class FlacWriteBackend final : public AudioWriteBackend {
public:
    FlacWriteBackend(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
    ~FlacWriteBackend() override { (void)close(); }

    Status open(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count, const AudioWriteOptions& options);
    Status write(const double* frames, int64_t frame_count) override;
    Status flush() override;
    int64_t frames() const override { return frames_; }
    int64_t clipped_samples(int32_t channel) const override {
        return channel >= 0 && channel < channels_ ? clipped_[static_cast<std::size_t>(channel)] : 0;
    }
    int64_t clipped_total() const override {
        int64_t total = 0;
        for (const int64_t count : clipped_) total += count;
        return total;
    }
    double input_peak() const override { return input_peak_; }
    Status close() override;

private:
    static FLAC__StreamEncoderWriteStatus on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                   size_t bytes, uint32_t samples, uint32_t frame, void* self);
    static FLAC__StreamEncoderSeekStatus on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamEncoderTellStatus on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self);

    /// Gives the encoder a VORBIS_COMMENT block of the record's tags, when
    /// there are any: ok, out_of_memory, too_large.
    Status set_comments(const AudioWriteOptions& options);

    Status fail_write() {
        if (failed_ == Status::ok) {
            failed_ = Status::write_failed;
            failed_errno_ = errno;
        }
        errno = failed_errno_;
        return failed_;
    }

    std::FILE* file_;
    bool owns_;
    bool seekable_ = false;
    int64_t origin_ = -1;
    FLAC__StreamEncoder* encoder_ = nullptr;
    int32_t channels_ = 0;
    double levels_ = 0.0, top_ = 0.0;
    int64_t half_ = 0;
    std::vector<FLAC__int32> codes_;
    bool dither_ = false;
    uint64_t dither_seed_ = 0;
    std::vector<int64_t> clipped_;  ///< one count a channel
    double input_peak_ = 0.0;
    int64_t frames_ = 0;
    Status failed_ = Status::ok;
    int failed_errno_ = 0;
    bool closed_ = false;
    FLAC__StreamMetadata* comments_ = nullptr;  ///< the VORBIS_COMMENT block, kept until the encoder is finished
};

FLAC__StreamEncoderWriteStatus FlacWriteBackend::on_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                          size_t bytes, uint32_t, uint32_t, void* self) {
    auto* me = static_cast<FlacWriteBackend*>(self);
    if (std::fwrite(buffer, 1, bytes, me->file_) != bytes) {
        if (me->failed_ == Status::ok) {
            me->failed_ = Status::write_failed;
            me->failed_errno_ = errno;
        }
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus FlacWriteBackend::on_seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
    auto* me = static_cast<FlacWriteBackend*>(self);
    return seek_from(me->file_, me->origin_, offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                     : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus FlacWriteBackend::on_tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
    auto* me = static_cast<FlacWriteBackend*>(self);
    uint64_t at = 0;
    if (!tell_from(me->file_, me->origin_, &at)) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = at;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

Status FlacWriteBackend::set_comments(const AudioWriteOptions& options) {
    if (options.metadata == nullptr) return Status::ok;
    std::vector<std::string> entries;
    try {
        entries = vorbis_comments_of(*options.metadata);
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
    if (entries.empty()) return Status::ok;
    comments_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (comments_ == nullptr) return Status::out_of_memory;
    for (const std::string& text : entries) {
        if (text.size() > UINT32_MAX - 1) return Status::too_large;
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        entry.length = static_cast<FLAC__uint32>(text.size());
        entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.data()));
        if (!FLAC__format_vorbiscomment_entry_is_legal(entry.entry, entry.length)) return Status::invalid_argument;
        // Copied into the block.
        if (!FLAC__metadata_object_vorbiscomment_append_comment(comments_, entry, true)) return Status::out_of_memory;
    }
    // A metadata block's length field holds 24 bits.
    if (comments_->length >= (1u << 24)) return Status::too_large;
    FLAC__StreamMetadata* blocks[] = {comments_};
    return FLAC__stream_encoder_set_metadata(encoder_, blocks, 1) ? Status::ok : Status::out_of_memory;
}

Status FlacWriteBackend::open(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const AudioWriteOptions& options) {
    // On a pipe, or a file opened for appending, the STREAMINFO cannot be
    // written back: libFLAC gets no seek and leaves its count 0 (unknown).
    origin_ = seekable_origin(file_, true);
    seekable_ = origin_ >= 0;
    const int32_t bits = flac_bits_of_encoding(encoding);
    channels_ = channel_count;
    levels_ = std::ldexp(1.0, bits);
    top_ = levels_ - 1.0;
    half_ = int64_t{1} << (bits - 1);
    dither_ = options.dither == Dither::tpdf;
    dither_seed_ = options.dither_seed;
    try {
        codes_.resize(static_cast<std::size_t>(chunk_frames * channel_count));
        clipped_.assign(static_cast<std::size_t>(channel_count), 0);
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
    encoder_ = FLAC__stream_encoder_new();
    if (encoder_ == nullptr) return Status::out_of_memory;
    const bool subset = bits <= 24 && FLAC__format_sample_rate_is_subset(static_cast<uint32_t>(sample_rate));
    bool set = FLAC__stream_encoder_set_channels(encoder_, static_cast<uint32_t>(channel_count)) &&
               FLAC__stream_encoder_set_bits_per_sample(encoder_, static_cast<uint32_t>(bits)) &&
               FLAC__stream_encoder_set_sample_rate(encoder_, static_cast<uint32_t>(sample_rate)) &&
               FLAC__stream_encoder_set_streamable_subset(encoder_, subset);
    if (options.flac_compression_level >= 0) {
        set = set && FLAC__stream_encoder_set_compression_level(encoder_,
                                                                  static_cast<uint32_t>(options.flac_compression_level));
    }
    if (!set) return Status::invalid_argument;
    if (const Status tagged = set_comments(options); tagged != Status::ok) return tagged;
    const FLAC__StreamEncoderInitStatus init = FLAC__stream_encoder_init_stream(
        encoder_, on_write, seekable_ ? on_seek : nullptr, seekable_ ? on_tell : nullptr, nullptr, this);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        if (failed_ != Status::ok) return fail_write();
        return FLAC__stream_encoder_get_state(encoder_) == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR
                   ? Status::out_of_memory
                   : Status::invalid_argument;
    }
    return Status::ok;
}

Status FlacWriteBackend::write(const double* frames, int64_t frame_count) {
    if (failed_ != Status::ok) return fail_write();
    const int32_t channels = channels_;
    while (frame_count > 0) {
        const int64_t n = std::min(frame_count, chunk_frames);
        const int64_t samples = n * channels;
        double dithered[1024];
        for (int64_t at = 0; at < samples; at += 1024) {
            const int64_t m = std::min<int64_t>(1024, samples - at);
            dither_and_count_clamps({levels_, dither_, dither_seed_}, frames + at, m, channels, frames_ * channels + at,
                                    dithered, clipped_.data(), &input_peak_);
            const double* x = dither_ ? dithered : frames + at;
            FLAC__int32* codes = codes_.data() + at;
            for (int64_t i = 0; i < m; ++i) codes[i] = code_of(x[i], levels_, top_, half_);
        }
        if (!FLAC__stream_encoder_process_interleaved(encoder_, codes_.data(), static_cast<uint32_t>(n))) {
            if (failed_ == Status::ok) {
                failed_ = FLAC__stream_encoder_get_state(encoder_) == FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR
                              ? Status::out_of_memory
                              : Status::write_failed;
            }
            return fail_write();
        }
        frames_ += n;
        frames += samples;
        frame_count -= n;
    }
    return Status::ok;
}

Status FlacWriteBackend::flush() {
    if (failed_ != Status::ok) return fail_write();
    if (std::fflush(file_) != 0) return fail_write();
    return Status::ok;
}

Status FlacWriteBackend::close() {
    if (closed_) return failed_;
    closed_ = true;
    if (encoder_ != nullptr) {
        const bool finished = FLAC__stream_encoder_finish(encoder_) != 0;
        FLAC__stream_encoder_delete(encoder_);
        encoder_ = nullptr;
        if (!finished && failed_ == Status::ok) {
            failed_ = Status::write_failed;
            failed_errno_ = errno;
        }
    }
    if (comments_ != nullptr) {
        FLAC__metadata_object_delete(comments_);
        comments_ = nullptr;
    }
    if (file_ != nullptr) {
        if (std::fflush(file_) != 0 && failed_ == Status::ok) {
            failed_ = Status::write_failed;
            failed_errno_ = errno;
        }
        if (owns_ && std::fclose(file_) != 0 && failed_ == Status::ok) {
            failed_ = Status::write_failed;
            failed_errno_ = errno;
        }
        file_ = nullptr;
    }
    if (failed_ != Status::ok) errno = failed_errno_;
    return failed_;
}

}  // namespace

Status check_flac_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                         const AudioWriteOptions& options) {
    if (options.flac_compression_level < -1 || options.flac_compression_level > 8) return Status::invalid_argument;
    if (sample_rate < 1 || channel_count < 1 || channel_count > static_cast<int32_t>(FLAC__MAX_CHANNELS)) {
        return Status::invalid_signal;
    }
    if (flac_bits_of_encoding(encoding) == 0) return Status::unsupported_encoding;
    if (!FLAC__format_sample_rate_is_valid(static_cast<uint32_t>(sample_rate))) return Status::invalid_rate;
    if (options.metadata != nullptr) {
        // The VORBIS_COMMENT block's length must fit its 24-bit field: the
        // vendor string and the count, then each comment with its length.
        uint64_t length = 8 + std::strlen(FLAC__VENDOR_STRING);
        for (const MetadataTag& tag : options.metadata->tags) {
            if (!info_id_has_comment(tag.id)) continue;
            if (!is_utf8(tag.text)) return Status::invalid_argument;  // a Vorbis comment holds UTF-8
            length += 4 + 32 + tag.text.size();
        }
        if (length >= (uint64_t{1} << 24)) return Status::too_large;
    }
    return Status::ok;
}

Status open_flac_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                        SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options) {
    return make_backend<FlacWriteBackend>(backend, file, owns, encoding, sample_rate, channel_count, options);
}

}  // namespace sigkit::internal
