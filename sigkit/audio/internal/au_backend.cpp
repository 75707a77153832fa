// Sun/NeXT AU through the audio interface: AuReader and AuWriter as they
// are, and the FormatBackend the format's row names.

#include "sigkit/au/au.hpp"
#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

namespace {

// Connects AuReader and AuWriter to the common backend interfaces and gathers the three entry
// functions in au_format_backend, through which the format table reaches them. describe_au runs
// after a successful open and fills the shared AudioInfo; its chunk list stays empty.
void describe_au(AudioInfo* info, const AuReader& reader) {
    const AuInfo& au = reader.info();
    *info = AudioInfo{};
    info->format = AudioFormat::au;
    info->encoding = au.encoding;
    info->channel_count = au.channel_count;
    info->sample_rate = au.sample_rate;
    info->bits_per_sample = au.bits_per_sample;
    info->frame_count = au.frame_count;
    info->length_unknown = au.length_unknown;
    info->truncated = au.truncated;
}

const AudioMetadata* au_metadata(const AuReader& reader) { return &reader.metadata(); }

using AuReadBackend = FormatReadBackend<AuReader, describe_au, au_metadata>;

// Both the check and the open build their options here, so the writer opens with the same settings
// that were checked.
AuWriterOptions au_options(const AudioWriteOptions& options) {
    AuWriterOptions au;
    au.metadata = options.metadata;
    au.dither = options.dither == Dither::tpdf;
    au.dither_seed = options.dither_seed;
    return au;
}

Status open_au_reader(std::unique_ptr<AudioReadBackend>* backend,
                      SourcePtr source, const AudioReadOptions& /*options*/) {
    return make_backend<AuReadBackend>(backend, std::move(source));
}

Status check_au_writer(SampleEncoding encoding, int32_t sample_rate, int32_t channel_count,
                       const AudioWriteOptions& options) {
    return check_au_writer_arguments(encoding, sample_rate, channel_count, au_options(options));
}

Status open_au_writer(std::unique_ptr<AudioWriteBackend>* backend, std::FILE* file, bool owns, SampleEncoding encoding,
                      int32_t sample_rate, int32_t channel_count, const AudioWriteOptions& options) {
    return make_backend<FormatWriteBackend<AuWriter>>(backend, file, owns, encoding, sample_rate, channel_count,
                                                      au_options(options));
}

}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration makes it
// external, so the reference in format_table.cpp links.
extern const FormatBackend au_format_backend;
// The order must follow FormatBackend's members: open_reader, check_writer, open_writer.
const FormatBackend au_format_backend{open_au_reader, check_au_writer, open_au_writer};

}  // namespace sigkit::internal
