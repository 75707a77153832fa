// AiffWriter: the header first with a count of 0, the samples a buffer at
// a time, the real counts written back at flush() and close().

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>

#include "sigkit/aiff/internal/layout.hpp"
#include "sigkit/codec/dither_clamp.hpp"
#include "sigkit/codec/sample_codec.hpp"
#include "sigkit/aiff/stream.hpp"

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

}  // namespace

class AiffWriter::Impl {
public:
    Impl(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
    ~Impl() { (void)finish(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Status open(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count, const AiffWriterOptions& options);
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
            failed_errno_ = errno;
        }
        errno = failed_errno_;
        return failed_;
    }
    /// Writes the header for the frames so far and comes back to the end.
    bool write_counts();
    /// Dithers and tallies `count` samples that start at frame frames_
    /// (sigkit/codec/dither_clamp.hpp; with dither, into work_): gives what
    /// is to be encoded.
    const double* tally(const double* samples, int64_t count);

    std::FILE* file_;
    bool owns_;
    const internal::aiff::CompressionRow* row_ = nullptr;
    SampleCodec codec_ = SampleCodec::pcm_s16;
    ByteOrder order_ = ByteOrder::big;
    int32_t bits_ = 0;
    int32_t rate_ = 0;
    int32_t channels_ = 0;
    std::size_t frame_bytes_ = 0;
    int64_t origin_ = 0;
    std::size_t header_bytes_ = 0;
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
    bool finished_ = false;
};

Status AiffWriter::Impl::open(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                              const AiffWriterOptions& options) {
    origin_ = writable_origin(file_);
    if (origin_ < 0) {
        finished_ = true;  // nothing of ours to finish
        return Status::not_seekable;
    }
    row_ = internal::aiff::written_compression(encoding, options.little_endian);
    codec_ = internal::aiff::codec_of(encoding);
    order_ = internal::aiff::order_of(row_->little_endian);
    rate_ = sample_rate;
    channels_ = channel_count;
    const bool linear = row_->layout == internal::aiff::SampleLayout::linear;
    bits_ = linear ? wav_encoding_bits(encoding) : row_->comm_bits;
    const auto sample_bytes = static_cast<std::size_t>(sample_codec_bytes(codec_));
    frame_bytes_ = sample_bytes * static_cast<std::size_t>(channel_count);
    capacity_ = frame_bytes_ > buffer_bytes ? frame_bytes_ : buffer_bytes;
    levels_ = linear ? std::ldexp(1.0, bits_) : (row_->encoding == SampleEncoding::mulaw || row_->encoding == SampleEncoding::alaw)
                                                     ? 65536.0
                                                     : 0.0;
    dither_ = options.dither && linear;
    dither_seed_ = options.dither_seed;
    buffer_.reset(new (std::nothrow) unsigned char[capacity_]);
    clipped_.reset(new (std::nothrow) int64_t[static_cast<std::size_t>(channel_count)]());
    if (dither_) work_.reset(new (std::nothrow) double[capacity_ / sample_bytes]);
    if (!buffer_ || !clipped_ || (dither_ && !work_)) {
        finished_ = true;
        return Status::out_of_memory;
    }
    unsigned char header[internal::aiff::header_bytes_max];
    header_bytes_ = internal::aiff::write_header(*row_, bits_, rate_, channels_, 0, 0, header);
    if (std::fwrite(header, 1, header_bytes_, file_) != header_bytes_) {
        finished_ = true;
        return fail();
    }
    return Status::ok;
}

Status AiffWriter::Impl::write(const double* frames, int64_t frame_count) {
    if (failed_ != Status::ok) {
        errno = failed_errno_;
        return failed_;
    }
    const uint64_t limit = internal::aiff::data_bytes_max(header_bytes_);
    if (static_cast<uint64_t>(frame_count) > (limit - data_bytes_) / frame_bytes_) return Status::too_large;
    const auto block = static_cast<int64_t>(capacity_ / frame_bytes_);
    const auto channels = static_cast<int64_t>(channels_);
    for (int64_t done = 0; done < frame_count;) {
        const int64_t n = frame_count - done < block ? frame_count - done : block;
        const double* samples = tally(frames + done * channels, n * channels);
        encode_samples(codec_, order_, samples, static_cast<std::size_t>(n * channels), buffer_.get());
        const std::size_t bytes = static_cast<std::size_t>(n) * frame_bytes_;
        if (std::fwrite(buffer_.get(), 1, bytes, file_) != bytes) return fail();
        data_bytes_ += bytes;
        frames_ += n;
        done += n;
    }
    return Status::ok;
}

const double* AiffWriter::Impl::tally(const double* samples, int64_t count) {
    dither_and_count_clamps({levels_, dither_, dither_seed_}, samples, count, channels_, frames_ * channels_,
                            work_.get(), clipped_.get(), &input_peak_);
    return dither_ ? work_.get() : samples;
}

bool AiffWriter::Impl::write_counts() {
    unsigned char header[internal::aiff::header_bytes_max];
    (void)internal::aiff::write_header(*row_, bits_, rate_, channels_, static_cast<uint32_t>(frames_), data_bytes_,
                                       header);
    const int64_t end = origin_ + static_cast<int64_t>(header_bytes_ + data_bytes_);
    return fseeko(file_, origin_, SEEK_SET) == 0 && std::fwrite(header, 1, header_bytes_, file_) == header_bytes_ &&
           fseeko(file_, end, SEEK_SET) == 0;
}

Status AiffWriter::Impl::flush() {
    if (failed_ != Status::ok) {
        errno = failed_errno_;
        return failed_;
    }
    if (!write_counts() || std::fflush(file_) != 0) return fail();
    return Status::ok;
}

Status AiffWriter::Impl::finish() {
    if (finished_) {
        if (owns_) std::fclose(file_);
        owns_ = false;
        return failed_;
    }
    finished_ = true;
    if (failed_ == Status::ok) {
        const unsigned char pad = 0;
        if ((data_bytes_ & 1) != 0 && std::fwrite(&pad, 1, 1, file_) != 1) (void)fail();
    }
    if (failed_ == Status::ok && (!write_counts() || std::fflush(file_) != 0)) (void)fail();
    if (owns_) {
        const int saved = errno;
        if (std::fclose(file_) != 0 && failed_ == Status::ok) {
            (void)fail();
        } else {
            errno = saved;
        }
        owns_ = false;
    }
    if (failed_ != Status::ok) errno = failed_errno_;
    return failed_;
}

AiffWriter::~AiffWriter() {
    if (impl_ != nullptr) (void)close();
}

AiffWriter::AiffWriter(AiffWriter&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

AiffWriter& AiffWriter::operator=(AiffWriter&& other) noexcept {
    if (this != &other) {
        if (impl_ != nullptr) (void)close();
        impl_ = other.impl_;
        other.impl_ = nullptr;
    }
    return *this;
}

Status AiffWriter::open(const char* path, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AiffWriterOptions& options) {
    if (path == nullptr || *path == '\0') return Status::missing_argument;
    if (impl_ != nullptr) return Status::invalid_argument;
    const Status checked = check_aiff_writer_arguments(encoding, sample_rate, channel_count);
    if (checked != Status::ok) return checked;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return Status::open_failed;
    return adopt(file, true, encoding, sample_rate, channel_count, options);
}

Status AiffWriter::open(std::FILE* stream, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AiffWriterOptions& options) {
    if (stream == nullptr) return Status::missing_argument;
    if (impl_ != nullptr) return Status::invalid_argument;
    const Status checked = check_aiff_writer_arguments(encoding, sample_rate, channel_count);
    if (checked != Status::ok) return checked;
    return adopt(stream, false, encoding, sample_rate, channel_count, options);
}

Status AiffWriter::adopt(std::FILE* file, bool owns, SampleEncoding encoding, int32_t sample_rate,
                         int32_t channel_count, const AiffWriterOptions& options) {
    auto* made = new (std::nothrow) Impl(file, owns);
    if (made == nullptr) {
        if (owns) std::fclose(file);
        return Status::out_of_memory;
    }
    const Status status = made->open(encoding, sample_rate, channel_count, options);
    if (status != Status::ok) {
        const int saved = errno;
        delete made;
        errno = saved;
        return status;
    }
    impl_ = made;
    return Status::ok;
}

Status AiffWriter::write(const double* frames, int64_t frame_count) {
    if (impl_ == nullptr || frame_count < 0 || (frames == nullptr && frame_count > 0)) return Status::invalid_argument;
    return impl_->write(frames, frame_count);
}

Status AiffWriter::flush() {
    if (impl_ == nullptr) return Status::invalid_argument;
    return impl_->flush();
}

int64_t AiffWriter::frames() const { return impl_ != nullptr ? impl_->frames() : -1; }

int64_t AiffWriter::clipped_samples(int32_t channel) const {
    return impl_ != nullptr ? impl_->clipped(channel) : 0;
}

int64_t AiffWriter::clipped_samples() const { return impl_ != nullptr ? impl_->clipped_total() : 0; }

double AiffWriter::input_peak() const { return impl_ != nullptr ? impl_->input_peak() : 0.0; }

Status AiffWriter::close() {
    if (impl_ == nullptr) return Status::invalid_argument;
    const Status status = impl_->finish();
    const int saved = errno;
    delete impl_;
    impl_ = nullptr;
    errno = saved;
    return status;
}

Status check_aiff_writer_arguments(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count) {
    if (sample_rate < 1 || channel_count < 1 || channel_count > aiff_channels_max) return Status::invalid_signal;
    return aiff_encoding_writable(encoding) ? Status::ok : Status::unsupported_encoding;
}

bool aiff_encoding_writable(SampleEncoding encoding) {
    return internal::aiff::written_compression(encoding, false) != nullptr;
}

}  // namespace sigkit
