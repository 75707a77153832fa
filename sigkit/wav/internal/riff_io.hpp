#pragma once
// File plumbing shared by the WAV readers and writers: a buffered
// little-endian writer that remembers the first failure, a reader that takes
// a fixed header and then the data region without ever trusting a size from
// the file for an allocation, and the header field helpers.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sigkit/wav/status.hpp"

namespace sigkit::internal {

/// Little-endian field access inside a header held in memory.
inline uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
/// The bits of an unsigned field taken as a two's complement value.
inline int32_t as_signed32(uint32_t v) {
    return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v)
                            : static_cast<int32_t>(static_cast<int64_t>(v) - 0x100000000LL);
}
inline int16_t as_signed16(uint16_t v) {
    return static_cast<int16_t>(v <= 0x7FFFu ? static_cast<int32_t>(v) : static_cast<int32_t>(v) - 0x10000);
}
/// True when the four bytes at `p` are the chunk id `id`.
bool has_id(const unsigned char* p, const char* id);

/// A chunk id expected at a fixed offset of a header.
struct ChunkId {
    std::size_t offset;
    const char* id;
};

/// Writes a file front to back through a buffer. The first failed write is
/// remembered; later writes are skipped and finish() reports it.
class FileWriter {
public:
    /// Opens `path` for writing ("wb"): creates or truncates it.
    explicit FileWriter(const char* path);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    /// ok, or open_failed with errno set by the open.
    WavStatus open_status() const { return file_ ? WavStatus::ok : WavStatus::open_failed; }

    void u8(uint32_t v) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = static_cast<unsigned char>(v & 0xFFu);
    }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    /// A signed value written as its two's complement bits.
    void s32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void id(const char* four_chars);

    /// Flushes, closes and reports: ok, or write_failed with errno set by the
    /// failing write or close.
    WavStatus finish();

private:
    void flush();

    std::FILE* file_;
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

/// Reads a file opened "rb" from front to back.
class FileReader {
public:
    explicit FileReader(const char* path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    /// ok, or open_failed with errno set by the open.
    WavStatus open_status() const { return file_ ? WavStatus::ok : WavStatus::open_failed; }

    /// Reads exactly `size` header bytes: ok, header_truncated at end of
    /// file, or read_failed with errno set.
    WavStatus read_header(unsigned char* header, std::size_t size);

    /// read_header, then a check of every id in `ids` at its offset:
    /// unexpected_layout when one is not where the layout puts it.
    WavStatus read_header(unsigned char* header, std::size_t size, const ChunkId* ids,
                          std::size_t id_count);

    /// Reads up to `wanted` bytes of data into `out`. The buffer grows with
    /// what the file actually holds, so a size field that claims more than
    /// the file has never drives a large allocation. Returns ok when all
    /// `wanted` bytes arrived, data_truncated when the file ended first,
    /// read_failed (errno set) on a read error and out_of_memory when the
    /// buffer could not grow; `out` holds the bytes read in every case.
    WavStatus read_data(uint64_t wanted, ByteBuffer* out);

private:
    std::FILE* file_;
};

}  // namespace sigkit::internal
