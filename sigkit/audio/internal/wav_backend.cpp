// WAV through the audio interface: WavReader and WavWriter as they are, so
// a WAV file gives the same doubles, bytes and statuses either way.

#include <cerrno>
#include <cstring>
#include <new>

#include "sigkit/audio/internal/backend.hpp"
#include "sigkit/wav/stream.hpp"

namespace sigkit::internal {

namespace {

class WavReadBackend final : public AudioReadBackend {
public:
    WavReadBackend(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
    ~WavReadBackend() override {
        reader_.close();
        if (owns_) std::fclose(file_);
    }

    Status open() {
        const Status status = reader_.open(file_);
        if (status == Status::ok) audio_info_from_wav(&info, reader_.info());
        return status;
    }

    Status read(double* frames, int64_t frame_count, int64_t* frames_read) override {
        return reader_.read(frames, frame_count, frames_read);
    }
    Status seek(int64_t frame) override { return reader_.seek(frame); }
    int64_t position() const override { return reader_.position(); }

private:
    std::FILE* file_;
    bool owns_;
    WavReader reader_;
};

class WavWriteBackend final : public AudioWriteBackend {
public:
    WavWriteBackend(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
    ~WavWriteBackend() override { (void)close(); }

    Status open(WavEncoding encoding, int32_t sample_rate, int32_t channel_count, const AudioWriteOptions& options) {
        WavWriterOptions wav = options.wav;
        wav.dither = options.dither;
        wav.dither_seed = options.dither_seed;
        return writer_.open(file_, encoding, sample_rate, channel_count, wav);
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
    WavWriter writer_;
};

}  // namespace

void audio_info_from_wav(AudioInfo* info, const WavInfo& wav) {
    *info = AudioInfo{};
    info->format = AudioFormat::wav;
    info->encoding = wav.encoding;
    info->channel_count = wav.channel_count;
    info->sample_rate = wav.sample_rate;
    info->bits_per_sample = wav.bits_per_sample;
    info->frame_count = wav.frame_count;
    info->length_unknown = wav.length_unknown;
    info->truncated = wav.truncated;
    info->chunk_count = wav.chunk_count;
    const int32_t listed = wav.chunk_count < wav_listed_chunks_max ? wav.chunk_count : wav_listed_chunks_max;
    for (int32_t i = 0; i < listed && i < audio_listed_chunks_max; ++i) {
        std::memcpy(info->chunks[i].id, wav.chunks[i].id, sizeof wav.chunks[i].id);
        info->chunks[i].offset = wav.chunks[i].offset;
        info->chunks[i].size = wav.chunks[i].size;
    }
    info->wav = wav;
}

Status open_wav_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns) {
    return make_backend<WavReadBackend>(backend, file, owns);
}

Status check_wav_writer(WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& /*options*/) {
    if (sample_rate < 1 || channel_count < 1 || channel_count > 65535) return Status::invalid_signal;
    if (!wav_encoding_writable(encoding, channel_count)) return Status::unsupported_encoding;
    // The writer's own size limits, checked here so that no file is made:
    // nBlockAlign and nAvgBytesPerSec must fit their fields.
    const int64_t sample_bytes = wav_encoding_bits(encoding) >= 8 ? wav_encoding_bits(encoding) / 8 : 1;
    const int64_t frame_bytes = sample_bytes * channel_count;
    if (frame_bytes > 65535 || frame_bytes * sample_rate > int64_t{0xFFFFFFFF}) return Status::too_large;
    return Status::ok;
}

Status open_wav_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                       WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const AudioWriteOptions& options) {
    return make_backend<WavWriteBackend>(backend, file, owns, encoding, sample_rate, channel_count, options);
}

}  // namespace sigkit::internal
