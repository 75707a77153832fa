// AuReader: the header and annotation, then the samples a buffer at a time.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "sigkit/au/au.hpp"
#include "sigkit/au/internal/header.hpp"
#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit {

namespace {

constexpr std::size_t buffer_bytes = 64 * 1024;

const AuInfo empty_info{};
const AudioMetadata empty_metadata{};

}  // namespace

bool au_bytes_match(const unsigned char* bytes, std::size_t size) {
    return bytes != nullptr && size >= 4 && std::memcmp(bytes, ".snd", 4) == 0;
}

class AuReader::Impl {
public:
    explicit Impl(ByteReader& input) : cursor_(input) {}

    Status open();
    Status read(double* frames, int64_t frame_count, int64_t* frames_read);
    Status seek(int64_t frame);
    int64_t position() const { return position_; }
    const AuInfo& info() const { return info_; }
    const AudioMetadata& metadata() const { return metadata_; }

private:
    Status read_failure() {
        errno = cursor_.failed() ? cursor_.saved_errno() : EIO;
        return Status::read_failed;
    }
    /// Reads the annotation up to the data offset, as the bytes arrive.
    Status read_annotation();

    internal::ByteCursor cursor_;
    AuInfo info_{};
    AudioMetadata metadata_;
    const internal::au::EncodingRow* row_ = nullptr;
    std::size_t frame_bytes_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = 0;
    int64_t position_ = 0;
    Status failed_ = Status::ok;
    int failed_errno_ = 0;
};

Status AuReader::Impl::open() {
    unsigned char header[internal::au::header_bytes];
    const std::size_t got = cursor_.read(header, sizeof header);
    if (got < sizeof header) {
        if (cursor_.failed()) return read_failure();
        return got >= 4 && !au_bytes_match(header, got) ? Status::unexpected_layout : Status::header_truncated;
    }
    if (!au_bytes_match(header, got)) return Status::unexpected_layout;
    const uint32_t offset = internal::load_be32(header + 4);
    const uint32_t size = internal::load_be32(header + 8);
    const uint32_t code = internal::load_be32(header + 12);
    const uint32_t rate = internal::load_be32(header + 16);
    const uint32_t channels = internal::load_be32(header + 20);
    info_.encoding_code = code;
    info_.data_offset = offset;
    info_.data_size = size == internal::au::unknown_size ? -1 : int64_t{size};
    if (offset < internal::au::header_bytes) return Status::invalid_header;
    row_ = internal::au::row_of_code(code);
    if (row_ == nullptr) return Status::unsupported_encoding;
    if (rate == 0 || rate > 0x7FFFFFFF || channels == 0 || channels > static_cast<uint32_t>(au_channels_max)) {
        return Status::invalid_header;
    }
    info_.encoding = row_->encoding;
    info_.bits_per_sample = row_->bits;
    info_.sample_rate = static_cast<int32_t>(rate);
    info_.channel_count = static_cast<int32_t>(channels);
    if (const Status annotation = read_annotation(); annotation != Status::ok) return annotation;

    frame_bytes_ = static_cast<std::size_t>(sample_codec_bytes(row_->codec)) * channels;
    const int64_t length = cursor_.seekable() ? static_cast<int64_t>(cursor_.size()) : -1;
    const int64_t present = length >= 0 ? std::max<int64_t>(length - int64_t{offset}, 0) : -1;
    const auto frame_bytes = static_cast<int64_t>(frame_bytes_);
    info_.length_unknown = info_.data_size < 0;
    if (info_.length_unknown) {
        info_.frame_count = present >= 0 ? present / frame_bytes : -1;
    } else {
        info_.frame_count = info_.data_size / frame_bytes;
        info_.truncated = present >= 0 && present < info_.data_size;
    }
    capacity_ = frame_bytes_ > buffer_bytes ? frame_bytes_ : buffer_bytes;
    buffer_.reset(new (std::nothrow) unsigned char[capacity_]);
    if (!buffer_) return Status::out_of_memory;
    return Status::ok;
}

Status AuReader::Impl::read_annotation() {
    uint64_t left = info_.data_offset - internal::au::header_bytes;
    std::string text;
    bool ended = false;  // a NUL was met: the rest is padding
    char piece[4096];
    while (left > 0) {
        const std::size_t want = left < sizeof piece ? static_cast<std::size_t>(left) : sizeof piece;
        const std::size_t got = cursor_.read(piece, want);
        if (!ended) {
            const void* nul = std::memchr(piece, '\0', got);
            const std::size_t kept = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - piece) : got;
            if (text.size() + kept > metadata_chunk_max) {
                ended = true;  // longer than any metadata kept: left out
                text.clear();
                metadata_.skipped.push_back("annotation");
            } else {
                text.append(piece, kept);
                ended = nul != nullptr;
            }
        }
        if (got < want) return cursor_.failed() ? read_failure() : Status::header_truncated;
        left -= got;
    }
    if (!text.empty()) metadata_.tags.push_back({"ICMT", text});
    return Status::ok;
}

Status AuReader::Impl::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    *frames_read = 0;
    if (failed_ != Status::ok) {
        errno = failed_errno_;
        return failed_;
    }
    int64_t wanted = frame_count;
    if (info_.frame_count >= 0) wanted = std::min(wanted, info_.frame_count - position_);
    const auto block = static_cast<int64_t>(capacity_ / frame_bytes_);
    const auto channels = static_cast<int64_t>(info_.channel_count);
    Status status = Status::ok;
    while (*frames_read < wanted) {
        const int64_t n = std::min(wanted - *frames_read, block);
        const std::size_t bytes = static_cast<std::size_t>(n) * frame_bytes_;
        const std::size_t got = cursor_.read(buffer_.get(), bytes);
        const int64_t whole = static_cast<int64_t>(got / frame_bytes_);
        decode_samples(row_->codec, ByteOrder::big, buffer_.get(), static_cast<std::size_t>(whole * channels),
                       frames + *frames_read * channels);
        *frames_read += whole;
        position_ += whole;
        if (got < bytes) {
            if (cursor_.failed()) {
                status = read_failure();
            } else if (!info_.length_unknown) {
                status = Status::data_truncated;
            }
            // With the size unknown the end of the input ends the samples
            // (a part of a frame there is left out).
            if (info_.length_unknown && status == Status::ok) info_.frame_count = position_;
            break;
        }
    }
    if (status != Status::ok) {
        failed_ = status;
        failed_errno_ = errno;
    }
    return status;
}

Status AuReader::Impl::seek(int64_t frame) {
    if (!cursor_.seekable()) return Status::not_seekable;
    if (frame < 0 || info_.frame_count < 0 || frame > info_.frame_count) return Status::invalid_argument;
    if (failed_ == Status::read_failed || failed_ == Status::data_corrupt) {
        errno = failed_errno_;
        return failed_;
    }
    const uint64_t at = uint64_t{info_.data_offset} + static_cast<uint64_t>(frame) * frame_bytes_;
    if (!cursor_.seek(at)) return read_failure();
    position_ = frame;
    failed_ = Status::ok;
    return Status::ok;
}

AuReader::AuReader() noexcept = default;
AuReader::~AuReader() = default;
AuReader::AuReader(AuReader&& other) noexcept = default;
AuReader& AuReader::operator=(AuReader&& other) noexcept = default;

Status AuReader::open(ByteReader& input) {
    if (impl_) return Status::invalid_argument;
    std::unique_ptr<Impl> made(new (std::nothrow) Impl(input));
    if (!made) return Status::out_of_memory;
    const Status status = made->open();
    if (status == Status::ok) impl_ = std::move(made);
    return status;
}

Status AuReader::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    if (frames_read != nullptr) *frames_read = 0;
    if (!impl_ || frames_read == nullptr || frame_count < 0 || (frames == nullptr && frame_count > 0)) {
        return Status::invalid_argument;
    }
    return impl_->read(frames, frame_count, frames_read);
}

Status AuReader::seek(int64_t frame) { return impl_ ? impl_->seek(frame) : Status::invalid_argument; }

int64_t AuReader::position() const { return impl_ ? impl_->position() : -1; }

void AuReader::close() { impl_.reset(); }

const AuInfo& AuReader::info() const { return impl_ ? impl_->info() : empty_info; }

const AudioMetadata& AuReader::metadata() const { return impl_ ? impl_->metadata() : empty_metadata; }

}  // namespace sigkit
