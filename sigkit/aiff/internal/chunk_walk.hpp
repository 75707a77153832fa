#pragma once
// The walk over an AIFF or AIFF-C form's chunks (the rules are listed in
// sigkit/aiff/info.hpp), on a regular file or a pipe, and the AiffInfo it
// gives. probe_aiff, the reader, the tests and the fuzz model use it.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sigkit/aiff/info.hpp"
#include "sigkit/aiff/internal/layout.hpp"
#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/core/metadata.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal::aiff {

/// What the walk found.
struct AiffLayout {
    bool aifc = false;
    uint32_t form_size = 0;
    bool has_comm = false;
    CommChunk comm;
    bool has_ssnd = false;
    uint32_t ssnd_offset = 0;
    uint32_t ssnd_block_size = 0;
    uint64_t data_offset = 0;  ///< of the first sample byte
    uint64_t data_bytes = 0;   ///< the SSND size less its 8-byte header and the offset's bytes
    bool has_fver = false;
    uint32_t fver = 0;
    int32_t chunk_count = 0;
    AiffChunk chunks[aiff_listed_chunks_max] = {};
};

/// Walks the form from the cursor's position 0. On ok COMM and SSND were
/// found and the cursor stands at the first sample byte. Errors:
/// read_failed (errno set), header_truncated, unexpected_layout,
/// invalid_header (an SSND shorter than its 8-byte header or with an offset
/// past its end), out_of_memory; `layout` holds what was found until then.
/// With `metadata`, the text chunks the walk passes (NAME, AUTH, ANNO and
/// "(c) ") are appended to its tags, as sigkit/aiff/stream.hpp says.
Status walk_aiff(ByteCursor& in, AiffLayout* layout, AudioMetadata* metadata = nullptr);

/// Fills `*info` from a complete walk: the format (describe_format's
/// statuses), the SSND fields, the chunks, and the frame count limited to
/// the data present (on a seekable cursor; on a pipe to the SSND size).
Status describe_aiff(const AiffLayout& layout, const ByteCursor& in, AiffInfo* info);

/// Copies what a walk found into `*info` (zeroed first): the form type,
/// the chunks, the SSND and FVER fields. Used by describe_aiff and, after a
/// failure, to keep what helps to tell what went wrong.
void list_chunks(const AiffLayout& layout, AiffInfo* info);

/// walk_aiff then describe_aiff: what probe_aiff and the reader do. On
/// failure `*info` is zeroed but for what the walk found (list_chunks).
Status read_aiff_header(ByteCursor& in, AiffInfo* info, AudioMetadata* metadata = nullptr);

}  // namespace sigkit::internal::aiff
