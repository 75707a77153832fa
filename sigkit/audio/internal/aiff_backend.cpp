// AIFF and AIFF-C through the audio interface: AiffReader and AiffWriter
// as they are.

#include <cstring>

#include "sigkit/aiff/stream.hpp"
#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

namespace {

void describe_aiff(AudioInfo* info, const AiffReader& reader) {
    const AiffInfo& aiff = reader.info();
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

const AudioMetadata* aiff_metadata(const AiffReader& reader) { return &reader.metadata(); }

using AiffReadBackend = FormatReadBackend<AiffReader, describe_aiff, aiff_metadata>;

}  // namespace

Status open_aiff_reader(std::unique_ptr<AudioReadBackend>* backend,
                        SourcePtr source, const AudioReadOptions& /*options*/) {
    return make_backend<AiffReadBackend>(backend, std::move(source));
}

Status check_aiff_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                         const AudioWriteOptions& /*options*/) {
    return check_aiff_writer_arguments(encoding, sample_rate, channel_count);
}

Status open_aiff_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns,
                        SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                        const AudioWriteOptions& options) {
    AiffWriterOptions aiff = options.aiff;
    aiff.dither = options.dither == Dither::tpdf;
    aiff.dither_seed = options.dither_seed;
    return make_backend<FormatWriteBackend<AiffWriter>>(backend, file, owns, encoding, sample_rate, channel_count,
                                                        aiff);
}

}  // namespace sigkit::internal
