// AuWriter: the header with the size unknown and the annotation, the
// samples a buffer at a time, the real size written back on a regular file.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "sigkit/au/au.hpp"
#include "sigkit/au/internal/header.hpp"
#include "sigkit/core/internal/fields.hpp"
#include "sigkit/codec/dither_clamp.hpp"

namespace sigkit {

namespace {

constexpr std::size_t buffer_bytes = 64 * 1024;

/// Where a stream stands on a regular file that can seek and is not open
/// for appending (where every write lands at the end); -1 otherwise.
int64_t writable_origin(std::FILE* file) {
    const int fd = fileno(file);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) return -1;
    return ftello(file);
}

/// The first ICMT tag of `metadata`, or null.
const MetadataTag* annotation_of(const AudioMetadata* metadata) {
    if (metadata == nullptr) return nullptr;
    for (const MetadataTag& tag : metadata->tags) {
        if (tag.id == "ICMT") return &tag;
    }
    return nullptr;
}

/// Annotations longer than this are refused (too_large is not in the
/// vocabulary of a writer's arguments: invalid_argument), keeping the
/// data offset far inside its 32-bit word.
constexpr std::size_t annotation_max = std::size_t{1} << 24;

}  // namespace

bool au_encoding_writable(SampleEncoding encoding, int32_t channel_count) {
    return channel_count >= 1 && channel_count <= au_channels_max && internal::au::row_of_encoding(encoding) != nullptr;
}

bool au_tag_writable(const MetadataTag& tag) {
    return tag.id == "ICMT" && tag.text.find('\0') == std::string::npos && tag.text.size() <= annotation_max;
}

Status check_au_writer_arguments(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                                 const AuWriterOptions& options) {
    if (sample_rate < 1 || channel_count < 1 || channel_count > au_channels_max) return Status::invalid_signal;
    if (internal::au::row_of_encoding(encoding) == nullptr) return Status::unsupported_encoding;
    const MetadataTag* annotation = annotation_of(options.metadata);
    if (annotation != nullptr && !au_tag_writable(*annotation)) return Status::invalid_argument;
    return Status::ok;
}

class AuWriter::Impl {
public:
    explicit Impl(std::FILE* file) : file_(file) {}

    Status open(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count, const AuWriterOptions& options);
    Status write(const double* frames, int64_t frame_count);
    Status flush();
    Status finish();
    int64_t frames() const { return frames_; }
    int64_t clipped(int32_t channel) const {
        return channel >= 0 && channel < channels_ ? clipped_[static_cast<std::size_t>(channel)] : 0;
    }
    int64_t clipped_total() const {
        int64_t total = 0;
        for (int32_t c = 0; c < channels_; ++c) total += clipped_[static_cast<std::size_t>(c)];
        return total;
    }
    double input_peak() const { return input_peak_; }

private:
    Status fail() {
        if (failed_ == Status::ok) {
            failed_ = Status::write_failed;
            failed_errno_ = errno ? errno : EIO;
        }
        errno = failed_errno_;
        return failed_;
    }
    /// On a regular file: the size so far into the header, then back to the end.
    bool write_size();

    std::FILE* file_;
    const internal::au::EncodingRow* row_ = nullptr;
    int32_t channels_ = 0;
    std::size_t frame_bytes_ = 0;
    int64_t origin_ = -1;
    uint64_t data_offset_ = 0;
    uint64_t data_bytes_ = 0;
    int64_t frames_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = 0;
    double levels_ = 0.0;  // the quantiser's levels (2^bits; 2^16 for G.711), 0 for floats
    bool dither_ = false;
    uint64_t dither_seed_ = 0;
    std::unique_ptr<int64_t[]> clipped_;
    std::unique_ptr<double[]> work_;  // dithered samples, a buffer's worth
    double input_peak_ = 0.0;
    Status failed_ = Status::ok;
    int failed_errno_ = 0;
};

Status AuWriter::Impl::open(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                            const AuWriterOptions& options) {
    row_ = internal::au::row_of_encoding(encoding);
    channels_ = channel_count;
    const auto sample_bytes = static_cast<std::size_t>(sample_codec_bytes(row_->codec));
    frame_bytes_ = sample_bytes * static_cast<std::size_t>(channel_count);
    capacity_ = frame_bytes_ > buffer_bytes ? frame_bytes_ : buffer_bytes;
    const bool floating = encoding == SampleEncoding::float32 || encoding == SampleEncoding::float64;
    const bool g711 = encoding == SampleEncoding::mulaw || encoding == SampleEncoding::alaw;
    levels_ = floating ? 0.0 : g711 ? 65536.0 : std::ldexp(1.0, row_->bits);
    dither_ = options.dither && !floating && !g711;
    dither_seed_ = options.dither_seed;
    buffer_.reset(new (std::nothrow) unsigned char[capacity_]);
    clipped_.reset(new (std::nothrow) int64_t[static_cast<std::size_t>(channel_count)]());
    if (dither_) work_.reset(new (std::nothrow) double[capacity_ / sample_bytes]);
    if (!buffer_ || !clipped_ || (dither_ && !work_)) return Status::out_of_memory;

    // The annotation NUL-terminated, padded with NULs to a multiple of 4
    // (as sox writes it).
    std::string annotation;
    if (const MetadataTag* tag = annotation_of(options.metadata)) {
        annotation = tag->text;
        annotation.append(4 - annotation.size() % 4, '\0');
    }
    data_offset_ = internal::au::header_bytes + annotation.size();
    unsigned char header[internal::au::header_bytes];
    internal::au::write_header(header, static_cast<uint32_t>(data_offset_), internal::au::unknown_size, row_->code,
                               static_cast<uint32_t>(sample_rate), static_cast<uint32_t>(channel_count));
    origin_ = writable_origin(file_);
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
        std::fwrite(annotation.data(), 1, annotation.size(), file_) != annotation.size()) {
        return fail();
    }
    return Status::ok;
}

Status AuWriter::Impl::write(const double* frames, int64_t frame_count) {
    if (failed_ != Status::ok) {
        errno = failed_errno_;
        return failed_;
    }
    const auto block = static_cast<int64_t>(capacity_ / frame_bytes_);
    const auto channels = static_cast<int64_t>(channels_);
    for (int64_t done = 0; done < frame_count;) {
        const int64_t n = frame_count - done < block ? frame_count - done : block;
        const double* samples = frames + done * channels;
        dither_and_count_clamps({levels_, dither_, dither_seed_}, samples, n * channels, channels_,
                                frames_ * channels, work_.get(), clipped_.get(), &input_peak_);
        encode_samples(row_->codec, ByteOrder::big, dither_ ? work_.get() : samples,
                       static_cast<std::size_t>(n * channels), buffer_.get());
        const std::size_t bytes = static_cast<std::size_t>(n) * frame_bytes_;
        if (std::fwrite(buffer_.get(), 1, bytes, file_) != bytes) return fail();
        data_bytes_ += bytes;
        frames_ += n;
        done += n;
    }
    return Status::ok;
}

bool AuWriter::Impl::write_size() {
    if (origin_ < 0) return true;  // a pipe: the size stays unknown
    unsigned char word[4];
    internal::store_be32(word, data_bytes_ < internal::au::unknown_size ? static_cast<uint32_t>(data_bytes_)
                                                                            : internal::au::unknown_size);
    const int64_t end = origin_ + static_cast<int64_t>(data_offset_ + data_bytes_);
    return fseeko(file_, origin_ + 8, SEEK_SET) == 0 && std::fwrite(word, 1, 4, file_) == 4 &&
           fseeko(file_, end, SEEK_SET) == 0;
}

Status AuWriter::Impl::flush() {
    if (failed_ != Status::ok) {
        errno = failed_errno_;
        return failed_;
    }
    if (!write_size() || std::fflush(file_) != 0) return fail();
    return Status::ok;
}

Status AuWriter::Impl::finish() {
    if (failed_ == Status::ok && (!write_size() || std::fflush(file_) != 0)) (void)fail();
    if (failed_ != Status::ok) errno = failed_errno_;
    return failed_;
}

AuWriter::AuWriter() noexcept = default;
AuWriter::~AuWriter() {
    if (impl_) (void)close();
}
AuWriter::AuWriter(AuWriter&& other) noexcept = default;
AuWriter& AuWriter::operator=(AuWriter&& other) noexcept {
    if (this != &other) {
        if (impl_) (void)close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

Status AuWriter::open(std::FILE* stream, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                      const AuWriterOptions& options) {
    if (stream == nullptr) return Status::missing_argument;
    if (impl_) return Status::invalid_argument;
    const Status checked = check_au_writer_arguments(encoding, sample_rate, channel_count, options);
    if (checked != Status::ok) return checked;
    std::unique_ptr<Impl> made(new (std::nothrow) Impl(stream));
    if (!made) return Status::out_of_memory;
    const Status status = made->open(encoding, sample_rate, channel_count, options);
    if (status == Status::ok) impl_ = std::move(made);
    return status;
}

Status AuWriter::write(const double* frames, int64_t frame_count) {
    if (!impl_ || frame_count < 0 || (frames == nullptr && frame_count > 0)) return Status::invalid_argument;
    return impl_->write(frames, frame_count);
}

Status AuWriter::flush() { return impl_ ? impl_->flush() : Status::invalid_argument; }

Status AuWriter::close() {
    if (!impl_) return Status::invalid_argument;
    const Status status = impl_->finish();
    const int saved = errno;
    impl_.reset();
    errno = saved;
    return status;
}

int64_t AuWriter::frames() const { return impl_ ? impl_->frames() : -1; }

int64_t AuWriter::clipped_samples(int32_t channel) const { return impl_ ? impl_->clipped(channel) : 0; }

int64_t AuWriter::clipped_samples() const { return impl_ ? impl_->clipped_total() : 0; }

double AuWriter::input_peak() const { return impl_ ? impl_->input_peak() : 0.0; }

}  // namespace sigkit
