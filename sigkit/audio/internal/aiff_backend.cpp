// AIFF and AIFF-C through the audio interface: AiffReader and AiffWriter
// as they are.

#include <cerrno>
#include <cstring>

#include "sigkit/aiff/stream.hpp"
#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

namespace {

void audio_info_from_aiff(AudioInfo* info, const AiffInfo& aiff) {
    *info = AudioInfo{};
    info->format = AudioFormat::aiff;
    info->encoding = aiff.encoding;
    info->channel_count = aiff.channel_count;
    info->sample_rate = aiff.sample_rate;
    info->bits_per_sample = aiff.bits_per_sample;
    info->frame_count = aiff.frame_count;
    info->truncated = aiff.truncated;
    info->chunk_count = aiff.chunk_count;
    for (int32_t i = 0; i < aiff.chunk_count && i < aiff_listed_chunks_max && i < audio_listed_chunks_max; ++i) {
        std::memcpy(info->chunks[i].id, aiff.chunks[i].id, sizeof aiff.chunks[i].id);
        info->chunks[i].offset = aiff.chunks[i].offset;
        info->chunks[i].size = aiff.chunks[i].size;
    }
    info->aiff = aiff;
}

class AiffReadBackend final : public AudioReadBackend {
public:
    AiffReadBackend(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
    ~AiffReadBackend() override {
        reader_.close();
        if (owns_) std::fclose(file_);
    }

    Status open() {
        const Status status = reader_.open(file_);
        if (status == Status::ok) audio_info_from_aiff(&info, reader_.info());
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
    AiffReader reader_;
};

class AiffWriteBackend final : public AudioWriteBackend {
public:
    AiffWriteBackend(std::FILE* file, bool owns) : file_(file), owns_(owns) {}
    ~AiffWriteBackend() override { (void)close(); }

    Status open(WavEncoding encoding, int32_t sample_rate, int32_t channel_count, const AudioWriteOptions& options) {
        AiffWriterOptions aiff = options.aiff;
        aiff.dither = options.dither == WavDither::tpdf;
        aiff.dither_seed = options.dither_seed;
        return writer_.open(file_, encoding, sample_rate, channel_count, aiff);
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
    AiffWriter writer_;
};

}  // namespace

Status open_aiff_reader(std::unique_ptr<AudioReadBackend>* backend, std::FILE* file, bool owns) {
    return make_backend<AiffReadBackend>(backend, file, owns);
}

Status check_aiff_writer(WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                         const AudioWriteOptions& /*options*/) {
    return check_aiff_writer_arguments(encoding, sample_rate, channel_count);
}

Status open_aiff_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                        WavEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options) {
    return make_backend<AiffWriteBackend>(backend, file, owns, encoding, sample_rate, channel_count, options);
}

}  // namespace sigkit::internal
