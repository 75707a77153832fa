#pragma once
// An input being read, as every format's reader sees it: a C stream (closed
// at the end when the input owns it) read through a small read-ahead
// buffer. The first bytes are looked at to tell the format; on a pipe they
// stay in the buffer and are handed out again before the rest, on a regular
// file the stream seeks back. The decoders' read, seek and tell callbacks
// all come down to callback_read, callback_seek and position.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sigkit/audio/format.hpp"
#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/internal/file_byte_reader.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

class InputSource final : public ByteReader {
public:
    /// Reads `file` from where it stands; closes it on destruction when
    /// `owns` (errno kept).
    InputSource(std::FILE* file, bool owns);
    ~InputSource() override;
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    std::size_t read(void* destination, std::size_t n) override;
    /// The first read error; EIO also when a regular file ended before the
    /// size it had when opened.
    int error() const override { return file_.error() != 0 ? file_.error() : lost_; }
    int64_t size() const override { return file_.size(); }
    bool seek(uint64_t position) override;

    bool seekable() const { return file_.size() >= 0; }
    /// Bytes from the input's first byte to the next one to be read.
    uint64_t position() const { return position_; }
    /// Whether a read came up short without an error: the input ended.
    bool ended() const { return ended_; }

    /// The read callback of a decoder: up to `n` bytes, fewer only at the
    /// end or on an error; -1 when an error left nothing to hand out.
    int64_t callback_read(void* destination, std::size_t n);
    /// The seek callback of a decoder: fseek's `whence` (SEEK_SET, SEEK_CUR,
    /// SEEK_END). The new position, or -1 on a pipe, before the first byte
    /// or when the move failed.
    int64_t callback_seek(int64_t offset, int whence);

    /// Hands `bytes` out before the rest of the input (bytes handed back
    /// before and not read again yet follow them). They must be every byte
    /// read so far. Throws std::bad_alloc.
    void put_back(std::vector<unsigned char> bytes);

private:
    FileByteReader file_;
    std::FILE* stream_;
    bool owns_;
    std::vector<unsigned char> ahead_;  ///< bytes read already, handed out first
    std::size_t ahead_at_ = 0;
    uint64_t position_ = 0;
    bool ended_ = false;
    int lost_ = 0;  ///< EIO once a regular file ended short of its size
};

/// Whether a seekable Ogg input ends as a finished stream: its last page
/// (found in the last 64 KiB) whole, its CRC right, and marked
/// end-of-stream. False for an input cut short (its last page cut, even
/// where other bytes follow it, or one without the mark); true also
/// when no page is found there (nothing to judge by). The input is left
/// where it stood; false on a read failure (error() then says it).
bool ogg_ends_whole(InputSource& source);

/// Reads the first bytes of `source` (at its first byte) and tells the
/// format: ok with *known telling whether they were of a format sigkit
/// knows, `source` then standing at its first byte again; read_failed
/// (errno set), out_of_memory.
Status look_at_source(InputSource& source, AudioFormat* format, bool* known);

/// The format of the file at `path`, from its first bytes: ok with *known
/// telling whether they were of a format sigkit knows; open_failed or
/// read_failed (errno set), out_of_memory.
Status format_of_path(const char* path, AudioFormat* format, bool* known);

}  // namespace sigkit::internal
