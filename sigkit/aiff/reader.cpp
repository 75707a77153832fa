// AiffReader: the chunk walk once, then the samples a buffer at a time.

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "sigkit/aiff/internal/chunk_walk.hpp"
#include "sigkit/codec/sample_codec.hpp"
#include "sigkit/aiff/stream.hpp"

namespace sigkit {

namespace {

constexpr std::size_t buffer_bytes = 64 * 1024;

const AiffInfo empty_info{};
const AudioMetadata empty_metadata{};

}  // namespace

class AiffReader::Impl {
public:
    Impl(std::FILE* file, bool owns) : file_(file), owns_(owns), cursor_(file) {}
    explicit Impl(ByteReader& input) : file_(nullptr), owns_(false), cursor_(input) {}
    ~Impl() {
        if (owns_) {
            const int saved = errno;
            std::fclose(file_);
            errno = saved;
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Status open() {
        const Status status = internal::aiff::read_aiff_header(cursor_, &info_, &metadata_);
        if (status != Status::ok) return status;
        end_ = info_.frame_count;
        frame_bytes_ = static_cast<std::size_t>(info_.channel_count) * static_cast<std::size_t>(info_.bytes_per_sample);
        if (info_.encoding == SampleEncoding::unsupported) return Status::ok;
        codec_ = internal::aiff::reading_codec(info_);
        order_ = internal::aiff::order_of(info_.little_endian);
        capacity_ = frame_bytes_ > buffer_bytes ? frame_bytes_ : buffer_bytes;
        buffer_.reset(new (std::nothrow) unsigned char[capacity_]);
        return buffer_ ? Status::ok : Status::out_of_memory;
    }

    Status read(double* out, int64_t frames, int64_t* frames_read);
    Status seek(int64_t frame);

    const AiffInfo& info() const { return info_; }
    const AudioMetadata& metadata() const { return metadata_; }
    int64_t position() const { return position_; }

private:
    Status fail() {
        failed_ = Status::read_failed;
        failed_errno_ = cursor_.saved_errno();
        errno = failed_errno_;
        return failed_;
    }

    std::FILE* file_;
    bool owns_;
    internal::ByteCursor cursor_;
    AiffInfo info_{};
    AudioMetadata metadata_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t frame_bytes_ = 0;
    SampleCodec codec_ = SampleCodec::pcm_s16;
    ByteOrder order_ = ByteOrder::big;
    int64_t position_ = 0;
    int64_t end_ = 0;       // frames there are to read; lowered when a pipe ends early
    bool short_ = false;    // the samples ended before COMM's count
    Status failed_ = Status::ok;
    int failed_errno_ = 0;
};

Status AiffReader::Impl::read(double* out, int64_t frames, int64_t* frames_read) {
    if (failed_ != Status::ok) {
        errno = failed_errno_;
        return failed_;
    }
    if (info_.encoding == SampleEncoding::unsupported) return Status::unsupported_encoding;
    const int64_t channels = info_.channel_count;
    int64_t left = end_ - position_ < frames ? end_ - position_ : frames;
    const int64_t block = static_cast<int64_t>(capacity_ / frame_bytes_);
    while (left > 0) {
        const int64_t want = left < block ? left : block;
        const std::size_t bytes = static_cast<std::size_t>(want) * frame_bytes_;
        const std::size_t got = cursor_.read(buffer_.get(), bytes);
        const int64_t complete = static_cast<int64_t>(got / frame_bytes_);
        decode_samples(codec_, order_, buffer_.get(), static_cast<std::size_t>(complete * channels),
                       out + *frames_read * channels);
        *frames_read += complete;
        position_ += complete;
        left -= complete;
        if (got < bytes) {
            if (cursor_.failed()) return fail();
            // The file ends before the frames counted for it (a pipe, or a
            // file that shrank since it was opened).
            end_ = position_;
            short_ = true;
            break;
        }
    }
    if (position_ == end_ && (short_ || info_.truncated)) return Status::data_truncated;
    return Status::ok;
}

Status AiffReader::Impl::seek(int64_t frame) {
    if (info_.encoding == SampleEncoding::unsupported) return Status::unsupported_encoding;
    if (!cursor_.seekable()) return Status::not_seekable;
    if (frame < 0 || frame > info_.frame_count) return Status::invalid_argument;
    if (failed_ != Status::ok) {
        errno = failed_errno_;
        return failed_;
    }
    const uint64_t at = static_cast<uint64_t>(info_.data_offset) + static_cast<uint64_t>(frame) * frame_bytes_;
    if (!cursor_.seek(at)) return fail();
    position_ = frame;
    end_ = info_.frame_count;
    short_ = false;
    return Status::ok;
}

AiffReader::~AiffReader() { close(); }

AiffReader::AiffReader(AiffReader&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

AiffReader& AiffReader::operator=(AiffReader&& other) noexcept {
    if (this != &other) {
        close();
        impl_ = other.impl_;
        other.impl_ = nullptr;
    }
    return *this;
}

Status AiffReader::open(const char* path) {
    if (path == nullptr || *path == '\0') return Status::missing_argument;
    if (impl_ != nullptr) return Status::invalid_argument;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return Status::open_failed;
    auto* made = new (std::nothrow) Impl(file, true);
    if (made == nullptr) {
        std::fclose(file);
        return Status::out_of_memory;
    }
    return adopt(made);
}

Status AiffReader::open(std::FILE* stream) {
    if (stream == nullptr) return Status::missing_argument;
    if (impl_ != nullptr) return Status::invalid_argument;
    auto* made = new (std::nothrow) Impl(stream, false);
    if (made == nullptr) return Status::out_of_memory;
    return adopt(made);
}

Status AiffReader::open(ByteReader& input) {
    if (impl_ != nullptr) return Status::invalid_argument;
    auto* made = new (std::nothrow) Impl(input);
    if (made == nullptr) return Status::out_of_memory;
    return adopt(made);
}

Status AiffReader::adopt(Impl* made) {
    const Status status = made->open();
    if (status != Status::ok) {
        const int saved = errno;
        delete made;
        errno = saved;
        return status;
    }
    impl_ = made;
    return Status::ok;
}

const AiffInfo& AiffReader::info() const { return impl_ != nullptr ? impl_->info() : empty_info; }

const AudioMetadata& AiffReader::metadata() const {
    return impl_ != nullptr ? impl_->metadata() : empty_metadata;
}

Status AiffReader::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    if (frames_read != nullptr) *frames_read = 0;
    if (impl_ == nullptr || frames_read == nullptr || frame_count < 0 || (frames == nullptr && frame_count > 0)) {
        return Status::invalid_argument;
    }
    return impl_->read(frames, frame_count, frames_read);
}

Status AiffReader::seek(int64_t frame) {
    if (impl_ == nullptr) return Status::invalid_argument;
    return impl_->seek(frame);
}

int64_t AiffReader::position() const { return impl_ != nullptr ? impl_->position() : -1; }

void AiffReader::close() {
    delete impl_;
    impl_ = nullptr;
}

}  // namespace sigkit
