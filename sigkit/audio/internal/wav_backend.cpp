// WAV through the audio interface: WavReader and WavWriter as they are, so
// a WAV file gives the same doubles, bytes and statuses either way.

#include <cerrno>
#include <cstring>

#include "sigkit/audio/internal/backend.hpp"
#include "sigkit/wav/stream.hpp"

namespace sigkit::internal {

namespace {

void describe_wav(AudioInfo* info, const WavReader& reader) { audio_info_from_wav(info, reader.info()); }

const AudioMetadata* wav_metadata(const WavReader& reader) { return &reader.metadata(); }

using WavReadBackend = FormatReadBackend<WavReader, describe_wav, wav_metadata>;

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

Status open_wav_reader(std::unique_ptr<AudioReadBackend>* backend,
                       SourcePtr source, const AudioReadOptions& /*options*/) {
    return make_backend<WavReadBackend>(backend, std::move(source));
}

Status check_wav_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options) {
    if (sample_rate < 1 || channel_count < 1 || channel_count > 65535) return Status::invalid_signal;
    if (options.wav.metadata) {
        if (const Status chunks = check_wav_metadata(*options.wav.metadata); chunks != Status::ok) return chunks;
    }
    if (!wav_encoding_writable(encoding, channel_count)) return Status::unsupported_encoding;
    // The writer's own size limits, checked here so that no file is made:
    // nBlockAlign and nAvgBytesPerSec must fit their fields.
    const int64_t sample_bytes = wav_encoding_bits(encoding) >= 8 ? wav_encoding_bits(encoding) / 8 : 1;
    const int64_t frame_bytes = sample_bytes * channel_count;
    if (frame_bytes > 65535 || frame_bytes * sample_rate > int64_t{0xFFFFFFFF}) return Status::too_large;
    return Status::ok;
}

Status open_wav_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                       SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const AudioWriteOptions& options) {
    WavWriterOptions wav = options.wav;
    wav.dither = options.dither;
    wav.dither_seed = options.dither_seed;
    return make_backend<FormatWriteBackend<WavWriter>>(backend, file, owns, encoding, sample_rate, channel_count, wav);
}

}  // namespace sigkit::internal
