// Opus in a build without libopusfile: every use says so.

#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

Status open_opus_reader(std::unique_ptr<AudioReadBackend>* /*backend*/,
                        SourcePtr /*source*/, const AudioReadOptions& /*options*/) {
    return Status::format_not_built;
}

}  // namespace sigkit::internal
