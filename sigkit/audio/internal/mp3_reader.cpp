// MP3 input with libmpg123, on the input the reader was given: one MPEG
// frame decoded at a time to 32-bit floats (exact in a double), with the
// encoder's delay and padding cut where a LAME/Info tag gives them.
//
// The frame count: from the LAME/Info tag when the file has one (a stream
// that ends before it ends with data_truncated; frames beyond it are not
// handed out); otherwise counted by a scan of the frame headers on a
// regular file, and unknown (-1) on a pipe.

#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

namespace {

class Mp3ReadBackend final : public AudioReadBackend {
public:
    explicit Mp3ReadBackend(SourcePtr source) : source_(std::move(source)) {}
    ~Mp3ReadBackend() override {
        if (handle_ != nullptr) {
            (void)mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    Status open();
    Status read(double* frames, int64_t frame_count, int64_t* frames_read) override;
    Status seek(int64_t frame) override;
    int64_t position() const override { return position_; }

private:
    static mpg123_ssize_t on_read(void* self, void* buffer, size_t bytes);
    static off_t on_seek(void* self, off_t offset, int whence);

    /// The status of a libmpg123 call that gave `result` (not MPG123_OK).
    Status failure(int result);
    /// Decodes the next MPEG frame; false at the end or on failure
    /// (failed_ then says which).
    bool decode_next();

    SourcePtr source_;
    mpg123_handle* handle_ = nullptr;
    int32_t channels_ = 0;
    long rate_ = 0;
    int64_t total_ = -1;

    const float* block_ = nullptr;  ///< libmpg123's output of the last frame (valid until its next call)
    int64_t block_frames_ = 0;
    int64_t block_at_ = 0;
    int64_t position_ = 0;

    Status failed_ = Status::ok;
};

mpg123_ssize_t Mp3ReadBackend::on_read(void* self, void* buffer, size_t bytes) {
    return static_cast<mpg123_ssize_t>(static_cast<Mp3ReadBackend*>(self)->source_->callback_read(buffer, bytes));
}

off_t Mp3ReadBackend::on_seek(void* self, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<Mp3ReadBackend*>(self)->source_->callback_seek(offset, whence));
}

Status Mp3ReadBackend::failure(int result) {
    if (source_->error() != 0) return source_failure(*source_);
    if (result == MPG123_ERR && mpg123_errcode(handle_) == MPG123_OUT_OF_MEM) return Status::out_of_memory;
    return Status::data_corrupt;
}

Status Mp3ReadBackend::open() {
    const bool seekable = source_->seekable();
    info.format = AudioFormat::mp3;
    info.encoding = WavEncoding::float32;
    int error = MPG123_OK;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ == nullptr) return error == MPG123_OUT_OF_MEM ? Status::out_of_memory : Status::invalid_header;
    long flags = MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN;
    if (!seekable) flags |= MPG123_NO_PEEK_END;
    if (mpg123_param(handle_, MPG123_FLAGS, flags, 0) != MPG123_OK || mpg123_format_none(handle_) != MPG123_OK) {
        return Status::out_of_memory;
    }
    // Float output at every rate, in the stream's own channels.
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) {
        (void)mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_replace_reader_handle(handle_, on_read, on_seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, this) != MPG123_OK) {
        return Status::out_of_memory;
    }
    int channels = 0;
    int encoding = 0;
    const int got = mpg123_getformat(handle_, &rate_, &channels, &encoding);
    if (got != MPG123_OK) {
        if (source_->error() != 0) return source_failure(*source_);
        if (got == MPG123_ERR && mpg123_errcode(handle_) == MPG123_OUT_OF_MEM) return Status::out_of_memory;
        // No frame at all: a tag alone, or bytes that only looked like a
        // frame header.
        return got == MPG123_DONE ? Status::header_truncated : Status::invalid_header;
    }
    if (encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2 || rate_ < 1) return Status::invalid_header;
    // Keep this one output format: a later frame of another rate is an
    // error, never a silent change.
    if (mpg123_format_none(handle_) != MPG123_OK ||
        mpg123_format(handle_, rate_, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK) {
        return Status::out_of_memory;
    }
    channels_ = channels;

    // A LAME/Info tag gives the encoder's delay and padding with the
    // frame count: then mpg123_length is the original's length.
    long delay = -1;
    double unused = 0.0;
    const bool tagged = mpg123_getstate(handle_, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
    if (!tagged && seekable) {
        const int scanned = mpg123_scan(handle_);
        if (scanned != MPG123_OK) return failure(scanned);
    }
    if (tagged || seekable) {
        const off_t length = mpg123_length(handle_);
        total_ = length >= 0 ? static_cast<int64_t>(length) : -1;
    }
    info.channel_count = channels_;
    info.sample_rate = static_cast<int32_t>(rate_);
    info.bits_per_sample = 0;
    info.frame_count = total_;
    info.length_unknown = total_ < 0;
    return Status::ok;
}

bool Mp3ReadBackend::decode_next() {
    block_frames_ = 0;
    block_at_ = 0;
    while (block_frames_ == 0) {
        if (total_ >= 0 && position_ >= total_) return false;
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(handle_, &number, &audio, &bytes);
        if (result == MPG123_DONE) {
            if (source_->error() != 0) {
                failed_ = failure(result);
            } else if (total_ >= 0 && position_ < total_) {
                failed_ = Status::data_truncated;
            }
            return false;
        }
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate != rate_ ||
                channels != channels_ || encoding != MPG123_ENC_FLOAT_32) {
                failed_ = Status::format_mismatch;
                return false;
            }
            continue;
        }
        if (result != MPG123_OK) {
            failed_ = failure(result);
            return false;
        }
        block_ = reinterpret_cast<const float*>(audio);
        block_frames_ = static_cast<int64_t>(bytes / (sizeof(float) * static_cast<std::size_t>(channels_)));
    }
    return true;
}

Status Mp3ReadBackend::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    *frames_read = 0;
    if (failed_ != Status::ok) {
        if (failed_ == Status::read_failed) (void)source_failure(*source_);
        return failed_;
    }
    if (total_ >= 0) frame_count = std::min(frame_count, total_ - position_);
    int64_t got = 0;
    const int64_t channels = channels_;
    while (got < frame_count) {
        if (block_at_ == block_frames_ && !decode_next()) break;
        const int64_t n = std::min(frame_count - got, block_frames_ - block_at_);
        const float* from = block_ + block_at_ * channels;
        double* to = frames + got * channels;
        for (int64_t i = 0; i < n * channels; ++i) to[i] = static_cast<double>(from[i]);
        block_at_ += n;
        got += n;
        position_ += n;
    }
    *frames_read = got;
    if (failed_ == Status::read_failed) (void)source_failure(*source_);
    return failed_;
}

Status Mp3ReadBackend::seek(int64_t frame) {
    if (!source_->seekable()) return Status::not_seekable;
    if (frame < 0 || (total_ >= 0 && frame > total_)) return Status::invalid_argument;
    if (failed_ == Status::read_failed || failed_ == Status::out_of_memory) return failed_;
    failed_ = Status::ok;
    block_frames_ = 0;
    block_at_ = 0;
    const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
    if (at < 0) {
        failed_ = failure(static_cast<int>(at));
        return failed_;
    }
    position_ = frame;
    return Status::ok;
}

}  // namespace

Status open_mp3_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source) {
    return make_backend<Mp3ReadBackend>(backend, std::move(source));
}

}  // namespace sigkit::internal
