#pragma once
// The one seam between AudioReader / AudioWriter and each format's code:
// a format reads and writes through these two interfaces, made by its own
// open functions: a reader on an InputSource whose first bytes have been
// looked at (and put back) already, a writer on a FILE*.

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "sigkit/audio/info.hpp"
#include "sigkit/audio/internal/source.hpp"
#include "sigkit/audio/stream.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

class AudioReadBackend {
public:
    virtual ~AudioReadBackend() = default;
    /// As AudioReader::read, with a valid destination and count.
    virtual Status read(double* frames, int64_t frame_count, int64_t* frames_read) = 0;
    /// As AudioReader::seek.
    virtual Status seek(int64_t frame) = 0;
    virtual int64_t position() const = 0;
    /// The file's metadata; null for a format that carries none yet.
    virtual const AudioMetadata* metadata() const { return nullptr; }

    AudioInfo info{};  ///< filled by the format's opener
};

class AudioWriteBackend {
public:
    virtual ~AudioWriteBackend() = default;
    virtual Status write(const double* frames, int64_t frame_count) = 0;
    virtual Status flush() = 0;
    virtual int64_t frames() const = 0;
    /// As AudioWriter::clipped_samples and input_peak.
    virtual int64_t clipped_samples(int32_t channel) const = 0;
    virtual int64_t clipped_total() const = 0;
    virtual double input_peak() const = 0;
    /// Finishes the file; the object is only destroyed afterwards.
    virtual Status close() = 0;
};

/// Each format's reader openers: the backend takes `source` (also when its
/// open fails, which releases it). On ok, *backend is set with its info
/// filled (format included); otherwise *backend is null.
using SourcePtr = std::unique_ptr<InputSource>;
Status open_wav_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source, const AudioReadOptions& options);
Status open_flac_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source, const AudioReadOptions& options);
Status open_aiff_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source, const AudioReadOptions& options);
Status open_w64_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source, const AudioReadOptions& options);
Status open_mp3_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source, const AudioReadOptions& options);
Status open_vorbis_reader(std::unique_ptr<AudioReadBackend>* backend,
                          SourcePtr source, const AudioReadOptions& options);
Status open_opus_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source, const AudioReadOptions& options);

/// The writer openers: `file` is the stream to write; when `owns` is true
/// the backend closes it (also when its open fails). The arguments have been checked by the format's own check_… function
/// before any file was made.
Status open_wav_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                       SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const AudioWriteOptions& options);
Status open_flac_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                        SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options);
Status open_aiff_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                        SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options);
Status open_w64_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                       SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const AudioWriteOptions& options);

/// Whether a writer of the format takes these arguments: ok, or the status
/// the writer's open gives without touching a file.
Status check_wav_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options);
Status check_flac_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                         const AudioWriteOptions& options);
Status check_aiff_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                         const AudioWriteOptions& options);
Status check_w64_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options);

/// How AudioReader and AudioWriter reach a format: the `backend` of its
/// row in the table (sigkit/audio/format.hpp). The reader opener fills the
/// backend's AudioInfo, the format's own details included.
struct FormatBackend {
    /// Null for a format that is not read.
    Status (*open_reader)(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source,
                          const AudioReadOptions& options);
    /// Null for a format that is not written: ok, or the status the
    /// writer's open gives without touching a file.
    Status (*check_writer)(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                           const AudioWriteOptions& options);
    /// Called only after check_writer gave ok.
    Status (*open_writer)(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                          SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                          const AudioWriteOptions& options);
};

/// Runs made->open(args...): on ok `made` goes to *backend; otherwise it is
/// destroyed (releasing what it holds) with errno kept.
template <class Made, class Base, class... Args>
Status open_made(std::unique_ptr<Base>* backend, Made* made, const Args&... args) {
    const Status status = made->open(args...);
    if (status != Status::ok) {
        const int saved = errno;
        delete made;
        errno = saved;
        return status;
    }
    backend->reset(made);
    return Status::ok;
}

/// Makes a reader backend `Made` holding `source` and opens it.
template <class Made>
Status make_backend(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source) {
    Made* made = new (std::nothrow) Made(std::move(source));
    if (made == nullptr) return Status::out_of_memory;
    return open_made(backend, made);
}

/// Makes a writer backend `Made` on `file` and runs its open(args...). A
/// `Made` closes the file it owns in its destructor.
template <class Made, class... Args>
Status make_backend(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns, const Args&... args) {
    Made* made = new (std::nothrow) Made(file, owns);
    if (made == nullptr) {
        if (owns) std::fclose(file);
        return Status::out_of_memory;
    }
    return open_made(backend, made, args...);
}

/// The status of an input's read error (read_failed, with errno set to it).
inline Status source_failure(const InputSource& source) {
    errno = source.error() != 0 ? source.error() : EIO;
    return Status::read_failed;
}

/// A format's own streaming reader (WavReader, AiffReader) as a backend,
/// reading the source it holds. `describe` fills the format-neutral info
/// from the reader; `metadata` gives the reader's record or null.
template <class Reader, void (*describe)(AudioInfo*, const Reader&),
          const AudioMetadata* (*metadata_of)(const Reader&)>
class FormatReadBackend final : public AudioReadBackend {
public:
    explicit FormatReadBackend(SourcePtr source) : source_(std::move(source)) {}
    ~FormatReadBackend() override { reader_.close(); }

    Status open() {
        const Status status = reader_.open(*source_);
        if (status == Status::ok) describe(&info, reader_);
        return status;
    }
    Status read(double* frames, int64_t frame_count, int64_t* frames_read) override {
        return reader_.read(frames, frame_count, frames_read);
    }
    Status seek(int64_t frame) override { return reader_.seek(frame); }
    int64_t position() const override { return reader_.position(); }
    const AudioMetadata* metadata() const override { return metadata_of(reader_); }

private:
    SourcePtr source_;  // outlives reader_, which reads it
    Reader reader_;
};

/// A format's own streaming writer (WavWriter, AiffWriter) as a backend,
/// on a FILE* it closes at the end when it owns it.
template <class Writer>
class FormatWriteBackend final : public AudioWriteBackend {
public:
    FormatWriteBackend(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
    ~FormatWriteBackend() override { (void)close(); }

    /// `options` are the writer's own.
    template <class Options>
    Status open(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count, const Options& options) {
        return writer_.open(file_, encoding, sample_rate, channel_count, options);
    }
    Status write(const double* frames, int64_t frame_count) override { return writer_.write(frames, frame_count); }
    Status flush() override { return writer_.flush(); }
    int64_t frames() const override { return writer_.frames(); }
    int64_t clipped_samples(int32_t channel) const override { return writer_.clipped_samples(channel); }
    int64_t clipped_total() const override { return writer_.clipped_samples(); }
    double input_peak() const override { return writer_.input_peak(); }

    Status close() override {
        Status status = Status::ok;
        if (writer_.is_open()) status = writer_.close();
        if (owns_ && file_ != nullptr) {
            const int saved = errno;
            if (std::fclose(file_) != 0 && status == Status::ok) {
                status = Status::write_failed;
            } else {
                errno = saved;
            }
        }
        file_ = nullptr;
        return status;
    }

private:
    std::FILE* file_;
    bool owns_;
    Writer writer_;
};

/// The position of a stream on a regular file that can seek (and, with
/// `for_writing`, is not opened for appending, where every write lands at
/// the end); -1 for a pipe, a device or such a file.
int64_t seekable_origin(std::FILE* file, bool for_writing);

/// fseeko to `origin` + `offset`; false when it fails or cannot be reached.
bool seek_from(std::FILE* file, int64_t origin, uint64_t offset);

/// The stream's position less `origin`; false when it cannot be told.
bool tell_from(std::FILE* file, int64_t origin, uint64_t* offset);

/// The names of the encodings a writer of `format` takes, joined by ", ".
std::string writable_encoding_list(AudioFormat format);

/// Copies a WavInfo into the format-neutral record.
void audio_info_from_wav(AudioInfo* info, const WavInfo& wav);

}  // namespace sigkit::internal
