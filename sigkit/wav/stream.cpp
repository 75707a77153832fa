#include "sigkit/wav/stream.hpp"

#include <cerrno>
#include <new>
#include <string>
#include <utility>

#include "sigkit/wav/internal/metadata_chunks.hpp"
#include "sigkit/wav/internal/stream_reader.hpp"
#include "sigkit/wav/internal/stream_writer.hpp"

namespace sigkit {

class WavReader::Impl : public internal::StreamReader {
public:
    using StreamReader::StreamReader;
};

class WavWriter::Impl : public internal::StreamWriter {
public:
    using StreamWriter::StreamWriter;
};

namespace {

/// Deletes `object`, keeping errno as it was.
template <class T>
void release_keeping_errno(T* object) {
    const int saved = errno;
    delete object;
    errno = saved;
}

/// Makes an implementation on `file` and runs `open` on it: on ok it goes
/// to *out, otherwise it is released (closing a file it owns) and errno is
/// kept.
template <class Impl, class Open>
Status make_impl(Impl** out, std::FILE* file, bool owns, Open open) {
    Impl* made = new (std::nothrow) Impl(file, owns);
    if (!made) {
        if (owns) std::fclose(file);
        return Status::out_of_memory;
    }
    const Status status = open(made);
    if (status != Status::ok) {
        release_keeping_errno(made);
        return status;
    }
    *out = made;
    return Status::ok;
}

const WavInfo empty_info{};
const AudioMetadata empty_metadata{};

}  // namespace

WavReader::~WavReader() { close(); }

WavReader::WavReader(WavReader&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

WavReader& WavReader::operator=(WavReader&& other) noexcept {
    if (this != &other) {
        close();
        impl_ = std::exchange(other.impl_, nullptr);
    }
    return *this;
}

Status WavReader::open(const char* path) {
    if (!path) return Status::missing_argument;
    if (impl_) return Status::invalid_argument;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return Status::open_failed;
    return make_impl(&impl_, file, true, [](Impl* r) {
        r->collect_metadata();
        return r->open();
    });
}

Status WavReader::open(std::FILE* stream) {
    if (!stream) return Status::missing_argument;
    if (impl_) return Status::invalid_argument;
    return make_impl(&impl_, stream, false, [](Impl* r) {
        r->collect_metadata();
        return r->open();
    });
}

Status WavReader::open(ByteReader& input) {
    if (impl_) return Status::invalid_argument;
    Impl* made = new (std::nothrow) Impl(input);
    if (!made) return Status::out_of_memory;
    made->collect_metadata();
    const Status status = made->open();
    if (status != Status::ok) {
        release_keeping_errno(made);
        return status;
    }
    impl_ = made;
    return Status::ok;
}

const WavInfo& WavReader::info() const { return impl_ ? impl_->info() : empty_info; }

const AudioMetadata& WavReader::metadata() const { return impl_ ? impl_->metadata() : empty_metadata; }

Status WavReader::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    if (frames_read) *frames_read = 0;
    if (!frames_read || (frame_count > 0 && !frames)) return Status::missing_argument;
    if (frame_count < 0) return Status::invalid_frame_count;
    if (!impl_) return Status::invalid_argument;
    return impl_->read(frames, frame_count, frames_read);
}

Status WavReader::seek(int64_t frame) {
    if (!impl_) return Status::invalid_argument;
    return impl_->seek(frame);
}

int64_t WavReader::position() const { return impl_ ? impl_->position() : 0; }

void WavReader::close() {
    release_keeping_errno(impl_);
    impl_ = nullptr;
}

Status check_wav_metadata(const AudioMetadata& metadata) {
    std::string before, after;
    return internal::serialise_metadata(metadata, true, &before, &after);
}

WavWriter::~WavWriter() { (void)close(); }

WavWriter::WavWriter(WavWriter&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
    if (this != &other) {
        (void)close();
        impl_ = std::exchange(other.impl_, nullptr);
    }
    return *this;
}

Status WavWriter::open(const char* path, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const WavWriterOptions& options) {
    if (!path) return Status::missing_argument;
    if (impl_) return Status::invalid_argument;
    if (options.container != WavContainer::riff && options.container != WavContainer::w64) {
        return Status::invalid_argument;
    }
    if (options.metadata && options.container == WavContainer::w64) return Status::invalid_argument;
    // The format is checked before the file is touched.
    const Status format = internal::StreamWriter::check_format(encoding, sample_rate, channel_count);
    if (format != Status::ok) return format;
    if (options.metadata) {
        if (const Status chunks = check_wav_metadata(*options.metadata); chunks != Status::ok) return chunks;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return Status::open_failed;
    return make_impl(&impl_, file, true,
                     [&](Impl* w) {
                         if (options.dither == Dither::tpdf) w->set_dither(options.dither_seed);
                         if (options.metadata) {
                             if (const Status st = w->set_metadata(*options.metadata); st != Status::ok) return st;
                         }
                         return w->open(encoding, sample_rate, channel_count, options.rf64_threshold,
                                        options.container);
                     });
}

Status WavWriter::open(std::FILE* stream, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const WavWriterOptions& options) {
    if (!stream) return Status::missing_argument;
    if (impl_) return Status::invalid_argument;
    if (options.metadata && options.container == WavContainer::w64) return Status::invalid_argument;
    return make_impl(&impl_, stream, false,
                     [&](Impl* w) {
                         if (options.dither == Dither::tpdf) w->set_dither(options.dither_seed);
                         if (options.metadata) {
                             if (const Status st = w->set_metadata(*options.metadata); st != Status::ok) return st;
                         }
                         return w->open(encoding, sample_rate, channel_count, options.rf64_threshold,
                                        options.container);
                     });
}

Status WavWriter::write(const double* frames, int64_t frame_count) {
    if (frame_count > 0 && !frames) return Status::missing_argument;
    if (frame_count < 0) return Status::invalid_frame_count;
    if (!impl_) return Status::invalid_argument;
    return impl_->write(frames, frame_count);
}

Status WavWriter::flush() {
    if (!impl_) return Status::invalid_argument;
    return impl_->flush();
}

int64_t WavWriter::frames() const { return impl_ ? impl_->frames_written() : 0; }

int64_t WavWriter::clipped_samples(int32_t channel) const { return impl_ ? impl_->clipped(channel) : 0; }

int64_t WavWriter::clipped_samples() const {
    int64_t total = 0;
    for (int32_t c = 0; impl_ && c < impl_->channel_count(); ++c) total += impl_->clipped(c);
    return total;
}

double WavWriter::input_peak() const { return impl_ ? impl_->input_peak() : 0.0; }

Status WavWriter::close() {
    if (!impl_) return Status::invalid_argument;
    const Status status = impl_->close();
    release_keeping_errno(impl_);
    impl_ = nullptr;
    return status;
}

}  // namespace sigkit
