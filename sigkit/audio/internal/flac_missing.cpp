// FLAC in a build without libFLAC: every use says so.

#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

Status open_flac_reader(std::unique_ptr<AudioReadBackend>* /*backend*/,
                        SourcePtr /*source*/, const AudioReadOptions& /*options*/) {
    return Status::format_not_built;
}

Status check_flac_writer(SampleEncoding, int32_t, int32_t, const AudioWriteOptions&) { return Status::format_not_built; }

Status open_flac_writer(std::unique_ptr<AudioWriteBackend>* /*backend*/, std::FILE* file, bool owns, SampleEncoding,
                        int32_t, int32_t, const AudioWriteOptions&) {
    if (owns) std::fclose(file);
    return Status::format_not_built;
}

}  // namespace sigkit::internal
