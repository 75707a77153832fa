// Sony Wave64 through the audio interface. The WAV stack reads and writes
// it (WavReader takes the form from the file's first bytes, WavWriter
// writes it with WavWriterOptions::container = w64): the same "fmt "
// chunk, encodings and codecs, so a Wave64 file gives the doubles of the
// WAV file with the same samples.

#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

Status open_w64_reader(std::unique_ptr<AudioReadBackend>* backend, SourcePtr source, const AudioReadOptions& options) {
    const Status status = open_wav_reader(backend, std::move(source), options);
    if (status == Status::ok) (*backend)->info.format = AudioFormat::w64;
    return status;
}

Status check_w64_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options) {
    return check_wav_writer(encoding, sample_rate, channel_count, options);
}

Status open_w64_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                       SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const AudioWriteOptions& options) {
    AudioWriteOptions w64 = options;
    w64.wav.container = WavContainer::w64;
    return open_wav_writer(backend, file, owns, encoding, sample_rate, channel_count, w64);
}

}  // namespace sigkit::internal
