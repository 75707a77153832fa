#include "sigkit/aiff/info.hpp"

#include <cerrno>
#include <cstdio>

#include "sigkit/aiff/internal/chunk_walk.hpp"

namespace sigkit {

Status probe_aiff(AiffInfo* info, const char* path) {
    if (info == nullptr || path == nullptr || *path == '\0') return Status::missing_argument;
    *info = AiffInfo{};
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return Status::open_failed;
    internal::ByteCursor cursor(file);
    const Status status = internal::aiff::read_aiff_header(cursor, info);
    const int saved = errno;
    std::fclose(file);
    errno = saved;
    return status;
}

}  // namespace sigkit
