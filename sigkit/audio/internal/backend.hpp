#pragma once
// The one seam between AudioReader / AudioWriter and each format's code:
// a format reads and writes through these two interfaces, made by its own
// open functions on a FILE* whose first bytes have been looked at (and put
// back) already.

#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "sigkit/audio/info.hpp"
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

/// Each format's openers. `file` is the stream to use; when `owns` is true
/// the backend closes it (also when its open fails). On ok, *backend is
/// set with its info filled (format included); otherwise *backend is null.
Status open_wav_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns);
Status open_flac_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns);
Status open_aiff_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns);
Status open_w64_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns);
Status open_mp3_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns);
Status open_vorbis_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns);
Status open_opus_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns);

/// The arguments have been checked by the format's own check_… function
/// before any file was made.
Status open_wav_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                       WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const AudioWriteOptions& options);
Status open_flac_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                        WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options);
Status open_aiff_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                        WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options);
Status open_w64_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                       WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const AudioWriteOptions& options);

/// Whether a writer of the format takes these arguments: ok, or the status
/// the writer's open gives without touching a file.
Status check_wav_writer(WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options);
Status check_flac_writer(WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                         const AudioWriteOptions& options);
Status check_aiff_writer(WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                         const AudioWriteOptions& options);
Status check_w64_writer(WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options);

/// Makes a `Made` on `file` and runs its open(args...): on ok it goes to
/// *backend; otherwise it is destroyed (closing a file it owns) with errno
/// kept. A `Made` closes the file it owns in its destructor.
template <class Made, class Base, class... Args>
Status make_backend(std::unique_ptr<Base>* backend, std::FILE* file, bool owns, const Args&... args) {
    Made* made = new (std::nothrow) Made(file, owns);
    if (made == nullptr) {
        if (owns) std::fclose(file);
        return Status::out_of_memory;
    }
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
