#pragma once
// File plumbing shared by the WAV readers and writers: a buffered
// little-endian writer that remembers the first failure and can go back to
// patch a size, and reading a data region without ever trusting a size from
// the file for an allocation.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sigkit/core/status.hpp"

namespace sigkit::internal {

class ByteCursor;

/// A chunk id expected at a fixed offset of a header.
struct ChunkId {
    std::size_t offset;
    const char* id;
};

/// Writes a stream front to back through a buffer. The first failed write is
/// remembered; later writes are skipped and finish() reports it. On a
/// regular file it can go back to patch fields already written.
class FileWriter {
public:
    /// Opens `path` for writing ("wb"): creates or truncates it.
    explicit FileWriter(const char* path);
    /// Writes to `file` as it stands; closed by finish() when `owns`.
    FileWriter(std::FILE* file, bool owns);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    /// ok, or open_failed with errno set by the open.
    Status open_status() const { return file_ ? Status::ok : Status::open_failed; }
    /// A regular file, where patch() can go back.
    bool seekable() const { return seekable_; }
    /// Bytes written so far (buffered ones included).
    uint64_t position() const { return position_; }
    bool failed() const { return failed_; }
    /// errno as the first failure left it.
    int saved_errno() const { return saved_errno_; }

    void u8(uint32_t v) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = static_cast<unsigned char>(v & 0xFFu);
        ++position_;
    }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    /// A signed value written as its two's complement bits.
    void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void id(const char* four_chars);
    void bytes(const unsigned char* data, std::size_t size);

    /// Writes the buffer out to the stream and the stream to the system
    /// (fflush). False once a write has failed.
    bool flush_to_system();

    /// Overwrites `size` bytes at `offset` (already written) and comes back
    /// to the end. Seekable streams only; false on failure.
    bool patch(uint64_t offset, const unsigned char* data, std::size_t size);

    /// Flushes, closes (when owned) and reports: ok, or write_failed with
    /// errno set by the failing write or close.
    Status finish();

private:
    void flush();
    void fail();

    std::FILE* file_;
    bool owns_ = true;
    bool seekable_ = false;
    int64_t base_ = 0;
    uint64_t position_ = 0;
    bool failed_ = false;
    int saved_errno_ = 0;
    std::size_t used_ = 0;
    unsigned char buffer_[1 << 16];
};

/// A malloc'd byte buffer released on destruction.
struct ByteBuffer {
    unsigned char* data = nullptr;
    std::size_t size = 0;
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
};

/// Reads up to `wanted` bytes from `in` into `out`. The buffer grows with
/// what the file actually holds, so a size field that claims more than the
/// file has never drives a large allocation. Returns ok when all `wanted`
/// bytes arrived, data_truncated when the file ended first, read_failed
/// (errno set) on a read error and out_of_memory when the buffer could not
/// grow; `out` holds the bytes read in every case.
Status read_data(ByteCursor& in, uint64_t wanted, ByteBuffer* out);

}  // namespace sigkit::internal
