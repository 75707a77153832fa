// MP3 in a build without libmpg123: every use says so.

#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

Status open_mp3_reader(std::unique_ptr<AudioReadBackend>* /*backend*/, std::FILE* file, bool owns) {
    if (owns) std::fclose(file);
    return Status::format_not_built;
}

}  // namespace sigkit::internal
