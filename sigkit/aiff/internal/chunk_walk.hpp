#pragma once
// The walk over an AIFF or AIFF-C form's chunks (the rules are listed in
// sigkit/aiff/info.hpp), on a regular file or a pipe, and the AiffInfo it
// gives. probe_aiff, the reader, the tests and the fuzz model use it.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sigkit/aiff/info.hpp"
#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/metadata.hpp"
#include "sigkit/core/internal/file_byte_reader.hpp"
#include "sigkit/aiff/internal/layout.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal::aiff {

/// An input (a C stream, or any ByteReader) read forward from where it stood
/// when the cursor was made (position 0). An input that seeks (a regular
/// file) skips and seeks by moving and knows its length; anything else (a
/// pipe) skips by reading.
class FileCursor {
public:
    explicit FileCursor(std::FILE* file);
    /// `input` outlives the cursor.
    explicit FileCursor(ByteReader& input);
    FileCursor(const FileCursor&) = delete;
    FileCursor& operator=(const FileCursor&) = delete;

    bool seekable() const { return seekable_; }
    uint64_t size() const { return size_; }  ///< bytes from position 0 to the end (seekable only)
    uint64_t position() const { return position_; }

    /// Reads up to `n` bytes; fewer only at the end or on an error (failed()).
    std::size_t read(void* destination, std::size_t n);
    /// Moves `n` bytes on; false when the stream ended or failed first.
    bool skip(uint64_t n);
    /// Moves to `position` (seekable only); false on failure.
    bool seek(uint64_t position);

    bool failed() const { return failed_; }
    int saved_errno() const { return saved_errno_; }

private:
    FileByteReader file_input_;  ///< the input of a cursor made on a stream
    ByteReader* input_;
    bool seekable_ = false;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
    bool failed_ = false;
    int saved_errno_ = 0;
};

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
Status walk_aiff(FileCursor& in, AiffLayout* layout, AudioMetadata* metadata = nullptr);

/// Fills `*info` from a complete walk: the format (describe_format's
/// statuses), the SSND fields, the chunks, and the frame count limited to
/// the data present (on a seekable cursor; on a pipe to the SSND size).
Status describe_aiff(const AiffLayout& layout, const FileCursor& in, AiffInfo* info);

/// Copies what a walk found into `*info` (zeroed first): the form type,
/// the chunks, the SSND and FVER fields. Used by describe_aiff and, after a
/// failure, to keep what helps to tell what went wrong.
void list_chunks(const AiffLayout& layout, AiffInfo* info);

/// walk_aiff then describe_aiff: what probe_aiff and the reader do. On
/// failure `*info` is zeroed but for what the walk found (list_chunks).
Status read_aiff_header(FileCursor& in, AiffInfo* info, AudioMetadata* metadata = nullptr);

}  // namespace sigkit::internal::aiff
