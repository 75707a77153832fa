#pragma once
// The cursor every container's walker and reader takes its bytes through: a
// forward-only view of a ByteReader (a C stream, which may be a pipe, or any
// other input) that counts its position, skips by seeking only when the
// input can seek and otherwise by reading into a small buffer, so the same
// walk serves files and pipes. Positions count from where the input stood
// when the cursor was made. Not installed.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/internal/file_byte_reader.hpp"

namespace sigkit::internal {

class ByteCursor {
public:
    /// Takes `file` as it stands; the cursor never closes it.
    explicit ByteCursor(std::FILE* file);
    /// Reads `input` from where it stands; `input` outlives the cursor.
    explicit ByteCursor(ByteReader& input);
    ByteCursor(const ByteCursor&) = delete;
    ByteCursor& operator=(const ByteCursor&) = delete;

    /// An input that seeks (a regular file, memory): skips and seeks move
    /// it, and its length is known.
    bool seekable() const { return seekable_; }
    /// Bytes from the start position to the end of the input (seekable only).
    uint64_t size() const { return size_; }
    uint64_t position() const { return position_; }

    /// Reads up to `n` bytes; fewer only at the end of the input or on a
    /// read error (see failed()). After an error nothing more is read from
    /// the input.
    std::size_t read(void* destination, std::size_t n);

    /// Moves `n` bytes on. False when the input ended (or failed) first; on
    /// a seekable input a skip past the end stops at the end.
    bool skip(uint64_t n);

    /// Moves to `position` (seekable inputs only). False on failure.
    bool seek(uint64_t position);

    /// Gives `n` bytes (at most 64) back, to be read again before the
    /// input: a reader that looked at a fixed header can hand it on to the
    /// chunk walker. The bytes must be the ones just read.
    void unread(const unsigned char* bytes, std::size_t n);

    /// Whether a byte follows the current position: from the length on a
    /// seekable input; on a pipe one byte is read and given back.
    bool more_follows();

    /// True after a read or seek error; the input's errno for it is in
    /// saved_errno().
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
    unsigned char pushed_[64];
    std::size_t pushed_size_ = 0;
    std::size_t pushed_used_ = 0;
};

}  // namespace sigkit::internal
