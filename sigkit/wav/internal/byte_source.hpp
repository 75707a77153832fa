#pragma once
// A forward-only source of bytes over a ByteReader (a C stream, which may be
// a pipe, or any other input): the chunk walker and the readers take
// everything through it. It skips by seeking only when the input can seek,
// and otherwise by reading into a small buffer, so the same code serves
// files and pipes. Positions count from where the input stood when the
// source was made.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/internal/file_byte_reader.hpp"

namespace sigkit::internal {

/// A stream that a reader opened from a path ("rb"), closed when the reader
/// returns. errno survives the close: a reader's close cannot lose data, and
/// the reason of an earlier failure is the one to report.
class ReadStream {
public:
    explicit ReadStream(const char* path) : file_(std::fopen(path, "rb")) {}
    ~ReadStream() {
        if (file_) {
            const int saved = errno;
            std::fclose(file_);
            errno = saved;
        }
    }
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

class ByteSource {
public:
    /// Takes `file` as it stands; the source never closes it.
    explicit ByteSource(std::FILE* file);
    /// Reads `input` from where it stands; `input` outlives the source.
    explicit ByteSource(ByteReader& input);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    /// An input that seeks (a regular file): skips and seeks move it, and its
    /// length is known.
    bool seekable() const { return seekable_; }
    /// Bytes from the start position to the end of the file (seekable only).
    uint64_t size() const { return size_; }
    uint64_t position() const { return position_; }

    /// Reads up to `n` bytes; fewer only at the end of the stream or on a
    /// read error (see failed()).
    std::size_t read(void* destination, std::size_t n);

    /// Moves `n` bytes on. False when the stream ended (or failed) first; on
    /// a regular file a skip past the end stops at the end.
    bool skip(uint64_t n);

    /// Moves to `position` (seekable sources only). False on failure.
    bool seek(uint64_t position);

    /// Gives `n` bytes (at most 64) back, to be read again before the
    /// stream: a reader that looked at a fixed header can hand it on to the
    /// chunk walker. The bytes must be the ones just read.
    void unread(const unsigned char* bytes, std::size_t n);

    /// Whether a byte follows the current position: from the length on a
    /// regular file; on a pipe one byte is read and given back.
    bool more_follows();

    /// True after a read error; errno as it was then is in saved_errno().
    bool failed() const { return failed_; }
    int saved_errno() const { return saved_errno_; }

private:
    FileByteReader file_input_;  ///< the input of a source made on a stream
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
