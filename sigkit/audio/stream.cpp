#include "sigkit/audio/stream.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "sigkit/audio/internal/backend.hpp"
#include "sigkit/audio/internal/source.hpp"

namespace sigkit {

namespace {

const AudioInfo empty_info{};

Status open_reader_backend(std::unique_ptr<internal::AudioReadBackend>* backend, std::FILE* file, bool owns,
                           const AudioReadOptions& options) {
    auto* made = new (std::nothrow) internal::InputSource(file, owns);
    if (made == nullptr) {
        if (owns) std::fclose(file);
        return Status::out_of_memory;
    }
    internal::SourcePtr source(made);
    AudioFormat format = AudioFormat::wav;
    bool known = false;
    const Status looked = internal::look_at_source(*source, &format, &known);
    if (looked != Status::ok) return looked;
    if (!known) format = AudioFormat::wav;
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    if (row == nullptr || row->backend->open_reader == nullptr) return Status::unsupported_format;
    return row->backend->open_reader(backend, std::move(source), options);
}

Status check_writer(AudioFormat format, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                    const AudioWriteOptions& options) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    if (row == nullptr) return Status::invalid_argument;
    if (row->backend->check_writer == nullptr) return Status::unsupported_format;
    return row->backend->check_writer(encoding, sample_rate, channel_count, options);
}

/// Opens the writer of a format whose check_writer gave ok.
Status open_writer_backend(std::unique_ptr<internal::AudioWriteBackend>* backend, std::FILE* file, bool owns,
                           AudioFormat format, SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                           const AudioWriteOptions& options) {
    return audio_format_descriptor(format)->backend->open_writer(backend, file, owns, encoding, sample_rate,
                                                                 channel_count, options);
}

}  // namespace

AudioReader::AudioReader() noexcept = default;
AudioReader::~AudioReader() = default;
AudioReader::AudioReader(AudioReader&& other) noexcept = default;
AudioReader& AudioReader::operator=(AudioReader&& other) noexcept = default;

Status AudioReader::open(const char* path, const AudioReadOptions& options) {
    if (path == nullptr || *path == '\0') return Status::missing_argument;
    if (backend_) return Status::invalid_argument;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return Status::open_failed;
    return open_reader_backend(&backend_, file, true, options);
}

Status AudioReader::open(std::FILE* stream, const AudioReadOptions& options) {
    if (stream == nullptr) return Status::missing_argument;
    if (backend_) return Status::invalid_argument;
    return open_reader_backend(&backend_, stream, false, options);
}

Status AudioReader::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    if (frames_read != nullptr) *frames_read = 0;
    if (!backend_ || frames_read == nullptr || frame_count < 0 || (frames == nullptr && frame_count > 0)) {
        return Status::invalid_argument;
    }
    return backend_->read(frames, frame_count, frames_read);
}

Status AudioReader::seek(int64_t frame) {
    if (!backend_) return Status::invalid_argument;
    return backend_->seek(frame);
}

void AudioReader::close() { backend_.reset(); }

const AudioInfo& AudioReader::info() const { return backend_ ? backend_->info : empty_info; }

int64_t AudioReader::position() const { return backend_ ? backend_->position() : -1; }

const AudioMetadata& AudioReader::metadata() const {
    static const AudioMetadata empty_metadata{};
    const AudioMetadata* held = backend_ ? backend_->metadata() : nullptr;
    return held ? *held : empty_metadata;
}

AudioWriter::AudioWriter() noexcept = default;
AudioWriter::~AudioWriter() {
    if (backend_) (void)backend_->close();
}
AudioWriter::AudioWriter(AudioWriter&& other) noexcept = default;
AudioWriter& AudioWriter::operator=(AudioWriter&& other) noexcept {
    if (this != &other) {
        if (backend_) (void)backend_->close();
        backend_ = std::move(other.backend_);
    }
    return *this;
}

Status AudioWriter::open(const char* path, AudioFormat format, SampleEncoding encoding, int32_t sample_rate,
                         int32_t channel_count, const AudioWriteOptions& options) {
    if (path == nullptr || *path == '\0') return Status::missing_argument;
    if (backend_) return Status::invalid_argument;
    const Status checked = check_writer(format, encoding, sample_rate, channel_count, options);
    if (checked != Status::ok) return checked;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return Status::open_failed;
    return open_writer_backend(&backend_, file, true, format, encoding, sample_rate, channel_count, options);
}

Status AudioWriter::open(std::FILE* stream, AudioFormat format, SampleEncoding encoding, int32_t sample_rate,
                         int32_t channel_count, const AudioWriteOptions& options) {
    if (stream == nullptr) return Status::missing_argument;
    if (backend_) return Status::invalid_argument;
    const Status checked = check_writer(format, encoding, sample_rate, channel_count, options);
    if (checked != Status::ok) return checked;
    return open_writer_backend(&backend_, stream, false, format, encoding, sample_rate, channel_count, options);
}

Status AudioWriter::write(const double* frames, int64_t frame_count) {
    if (!backend_ || frame_count < 0 || (frames == nullptr && frame_count > 0)) return Status::invalid_argument;
    return backend_->write(frames, frame_count);
}

Status AudioWriter::flush() {
    if (!backend_) return Status::invalid_argument;
    return backend_->flush();
}

Status AudioWriter::close() {
    if (!backend_) return Status::invalid_argument;
    const Status status = backend_->close();
    const int saved = errno;
    backend_.reset();
    errno = saved;
    return status;
}

int64_t AudioWriter::frames() const { return backend_ ? backend_->frames() : -1; }

int64_t AudioWriter::clipped_samples(int32_t channel) const {
    return backend_ ? backend_->clipped_samples(channel) : 0;
}

int64_t AudioWriter::clipped_samples() const {
    return backend_ ? backend_->clipped_total() : 0;
}

double AudioWriter::input_peak() const { return backend_ ? backend_->input_peak() : 0.0; }

bool audio_encoding_writable(AudioFormat format, SampleEncoding encoding, int32_t channel_count) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    return row != nullptr && row->writable && row->encoding_writable != nullptr &&
           row->encoding_writable(encoding, channel_count);
}

const char* audio_writable_encodings(AudioFormat format) {
    // Made once, a list per row, from the writers' own checks.
    static const std::vector<std::string> lists = [] {
        std::vector<std::string> made;
        for (const AudioFormatDescriptor& row : audio_formats()) made.push_back(internal::writable_encoding_list(row.format));
        return made;
    }();
    const AudioFormatTable table = audio_formats();
    for (std::size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].format == format) return lists[i].c_str();
    }
    return "";
}

namespace internal {

std::string writable_encoding_list(AudioFormat format) {
    std::string list;
    for (int e = 0; e < static_cast<int>(SampleEncoding::unsupported); ++e) {
        const auto encoding = static_cast<SampleEncoding>(e);
        if (!audio_encoding_writable(format, encoding, 1)) continue;
        if (!list.empty()) list += ", ";
        list += sample_encoding_name(encoding);
        if (!audio_encoding_writable(format, encoding, 2)) list += " (mono)";
    }
    return list;
}

}  // namespace internal

}  // namespace sigkit
