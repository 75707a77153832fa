// Ogg Opus input with libopusfile, on the FILE* the reader was given.
// Opus decodes at 48 kHz whatever rate the encoder was given (the header's
// "input rate" is only a note), so every Opus file reads at 48000 frames a
// second; the header's pre-skip and output gain and the last page's
// granule position are applied, so the frames are the encoder's input
// (at 48 kHz). Several logical streams and chained files as for Vorbis:
// the first Opus stream of each link, links read while they keep the first
// one's channel count, format_mismatch at the first that does not.

#include <opusfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

namespace {

/// Opus decodes at this rate, always.
constexpr int32_t opus_rate = 48000;

/// Frames decoded per call: 120 ms, the longest Opus packet.
constexpr int32_t opus_block_frames = 5760;

class OpusReadBackend final : public AudioReadBackend {
public:
    OpusReadBackend(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
    ~OpusReadBackend() override {
        if (opus_ != nullptr) op_free(opus_);
        if (owns_) std::fclose(file_);
    }

    Status open();
    Status read(double* frames, int64_t frame_count, int64_t* frames_read) override;
    Status seek(int64_t frame) override;
    int64_t position() const override { return position_; }

private:
    static int on_read(void* self, unsigned char* buffer, int bytes);
    static int on_seek(void* self, opus_int64 offset, int whence);
    static opus_int64 on_tell(void* self);

    Status failure(int result) const;
    /// Decodes the next packet into block_; false at the end or on failure
    /// (failed_ then says which).
    bool decode_next();

    std::FILE* file_;
    bool owns_;
    int64_t origin_ = -1;
    OggOpusFile* opus_ = nullptr;
    int32_t channels_ = 0;
    int64_t total_ = -1;
    int64_t position_ = 0;
    std::vector<float> block_;  ///< one packet's decoded frames, interleaved
    int64_t block_frames_ = 0;
    int64_t block_at_ = 0;      ///< the next frame of block_ to hand out
    bool more_links_ = false;   ///< links of another layout follow the counted ones

    bool io_error_ = false;
    int io_errno_ = 0;
    Status failed_ = Status::ok;
};

int OpusReadBackend::on_read(void* self, unsigned char* buffer, int bytes) {
    auto* me = static_cast<OpusReadBackend*>(self);
    if (bytes <= 0) return 0;
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(bytes), me->file_);
    if (got == 0 && std::ferror(me->file_)) {
        me->io_error_ = true;
        me->io_errno_ = errno;
        return -1;
    }
    return static_cast<int>(got);
}

int OpusReadBackend::on_seek(void* self, opus_int64 offset, int whence) {
    auto* me = static_cast<OpusReadBackend*>(self);
    if (whence == SEEK_SET) {
        if (offset < 0 || !seek_from(me->file_, me->origin_, static_cast<uint64_t>(offset))) return -1;
    } else if (fseeko(me->file_, static_cast<off_t>(offset), whence) != 0) {
        return -1;
    }
    std::clearerr(me->file_);
    return 0;
}

opus_int64 OpusReadBackend::on_tell(void* self) {
    auto* me = static_cast<OpusReadBackend*>(self);
    uint64_t at = 0;
    return tell_from(me->file_, me->origin_, &at) ? static_cast<opus_int64>(at) : -1;
}

Status OpusReadBackend::failure(int result) const {
    if (io_error_ || result == OP_EREAD) {
        errno = io_errno_ != 0 ? io_errno_ : EIO;
        return Status::read_failed;
    }
    if (result == OP_EFAULT) return Status::out_of_memory;
    return Status::data_corrupt;
}

Status OpusReadBackend::open() {
    origin_ = seekable_origin(file_, false);
    info.format = AudioFormat::opus;
    info.encoding = WavEncoding::float32;
    OpusFileCallbacks callbacks{};
    callbacks.read = on_read;
    callbacks.seek = origin_ >= 0 ? on_seek : nullptr;
    callbacks.tell = origin_ >= 0 ? on_tell : nullptr;
    callbacks.close = nullptr;
    int error = 0;
    opus_ = op_open_callbacks(this, &callbacks, nullptr, 0, &error);
    if (opus_ == nullptr) {
        if (io_error_ || error == OP_EREAD) return failure(OP_EREAD);
        if (error == OP_EFAULT) return Status::out_of_memory;
        return std::feof(file_) ? Status::header_truncated : Status::invalid_header;
    }
    const OpusHead* head = op_head(opus_, 0);
    if (head == nullptr || head->channel_count < 1) return Status::invalid_header;
    channels_ = head->channel_count;
    if (op_seekable(opus_)) {
        total_ = 0;
        const int links = op_link_count(opus_);
        for (int link = 0; link < links; ++link) {
            const OpusHead* each = op_head(opus_, link);
            if (each == nullptr || each->channel_count != channels_) {
                more_links_ = true;
                break;
            }
            const ogg_int64_t frames = op_pcm_total(opus_, link);
            if (frames < 0) return Status::invalid_header;
            total_ += frames;
        }
    }
    try {
        block_.resize(static_cast<std::size_t>(opus_block_frames) * static_cast<std::size_t>(channels_));
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
    info.channel_count = channels_;
    info.sample_rate = opus_rate;
    info.bits_per_sample = 0;
    info.frame_count = total_;
    info.length_unknown = total_ < 0;
    return Status::ok;
}

bool OpusReadBackend::decode_next() {
    block_frames_ = 0;
    block_at_ = 0;
    while (block_frames_ == 0) {
        if (total_ >= 0 && position_ >= total_) return false;
        // Room for the longest packet: libopusfile decodes straight into
        // it and keeps nothing back (what it keeps back confuses its seek).
        int link = 0;
        const int n = op_read_float(opus_, block_.data(), static_cast<int>(block_.size()), &link);
        if (n == 0) {
            if (total_ >= 0 && position_ < total_) failed_ = Status::data_truncated;
            return false;
        }
        if (n < 0) {
            failed_ = failure(n);
            return false;
        }
        const OpusHead* head = op_head(opus_, link);
        if (head == nullptr || head->channel_count != channels_) {
            failed_ = Status::format_mismatch;
            return false;
        }
        block_frames_ = n;
    }
    return true;
}

Status OpusReadBackend::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    *frames_read = 0;
    if (failed_ != Status::ok) {
        if (failed_ == Status::read_failed) errno = io_errno_;
        return failed_;
    }
    const int64_t asked = frame_count;
    if (total_ >= 0) frame_count = std::min(frame_count, total_ - position_);
    int64_t got = 0;
    const int64_t channels = channels_;
    while (got < frame_count) {
        if (block_at_ == block_frames_ && !decode_next()) break;
        const int64_t n = std::min(frame_count - got, block_frames_ - block_at_);
        const float* from = block_.data() + block_at_ * channels;
        double* to = frames + got * channels;
        for (int64_t i = 0; i < n * channels; ++i) to[i] = static_cast<double>(from[i]);
        block_at_ += n;
        got += n;
        position_ += n;
    }
    *frames_read = got;
    // Links of another layout follow: never a silent end.
    if (failed_ == Status::ok && got < asked && position_ == total_ && more_links_) failed_ = Status::format_mismatch;
    if (failed_ == Status::read_failed) errno = io_errno_;
    return failed_;
}

Status OpusReadBackend::seek(int64_t frame) {
    if (total_ < 0) return Status::not_seekable;
    if (frame < 0 || frame > total_) return Status::invalid_argument;
    if (failed_ == Status::read_failed || failed_ == Status::out_of_memory) return failed_;
    failed_ = Status::ok;
    block_frames_ = 0;
    block_at_ = 0;
    if (frame == total_) {
        // libopusfile seeks only to a frame that exists: the end is
        // nothing more to read.
        position_ = frame;
        return Status::ok;
    }
    const int sought = op_pcm_seek(opus_, static_cast<ogg_int64_t>(frame));
    if (sought != 0) {
        failed_ = failure(sought);
        return failed_;
    }
    position_ = frame;
    return Status::ok;
}

}  // namespace

Status open_opus_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns) {
    return make_backend<OpusReadBackend>(backend, file, owns);
}

}  // namespace sigkit::internal
