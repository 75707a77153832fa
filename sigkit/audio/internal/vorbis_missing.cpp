// Ogg Vorbis in a build without libvorbisfile: every use says so.

#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

Status open_vorbis_reader(std::unique_ptr<AudioReadBackend>* /*backend*/,
                          SourcePtr /*source*/, const AudioReadOptions& /*options*/) {
    return Status::format_not_built;
}

}  // namespace sigkit::internal
