#pragma once
// The first bytes of an input, looked at to tell its format and then put
// back: by seeking on a regular file, and on a pipe by a stream that hands
// out the bytes already read before the rest.

#include <cstdio>

#include "sigkit/audio/format.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

struct SourceStart {
    std::FILE* file = nullptr;  ///< the stream to read from, at the input's first byte
    bool owns = false;          ///< whether closing `file` is ours
    bool known = false;         ///< whether `format` was told
    AudioFormat format = AudioFormat::wav;
};

/// Reads the first bytes of `file` (from where it stands) and tells the
/// format. On ok *start holds a stream at the input's first byte: `file`
/// itself when it is a regular file, else a stream that wraps it (and
/// closes it when `owns`). On failure (read_failed with errno set,
/// out_of_memory) `file` is closed when `owns`.
Status look_at_source(std::FILE* file, bool owns, SourceStart* start);

}  // namespace sigkit::internal

namespace sigkit::internal {

/// The format of the file at `path`, from its first bytes: ok with *known
/// telling whether they were of a format sigkit knows; open_failed or
/// read_failed (errno set), out_of_memory.
Status format_of_path(const char* path, AudioFormat* format, bool* known);

}  // namespace sigkit::internal
