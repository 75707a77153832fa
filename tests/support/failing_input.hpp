#pragma once
// Inputs whose reads or seeks fail on demand, for the tests of what readers
// do with an I/O error: a ByteReader over bytes in memory (for WavReader and
// AiffReader, which read through that interface), and a regular file open
// as a C stream whose file descriptor can be swapped underneath the stream
// (for AudioReader and every decoder behind it, which read a FILE*).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "sigkit/core/byte_reader.hpp"
#include "tests/support/files.hpp"

namespace test_support {

/// Bytes in memory, seekable, that fail on demand: a read that reaches
/// `fail_reads_at` bytes from the start hands out the bytes before that
/// offset and no more, with EIO; with `fail_seeks` every seek fails with EIO.
/// Both can be changed at any time.
class FailingBytes final : public sigkit::ByteReader {
public:
    explicit FailingBytes(Bytes bytes) : bytes_(std::move(bytes)) {}

    std::size_t read(void* destination, std::size_t n) override;
    int error() const override { return error_; }
    int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
    bool seek(uint64_t position) override;

    std::size_t fail_reads_at = SIZE_MAX;
    bool fail_seeks = false;

private:
    Bytes bytes_;
    std::size_t at_ = 0;
    int error_ = 0;
};

/// A regular file open for reading as an unbuffered C stream: the library
/// sees a seekable file. break_reads() puts a directory under the stream's
/// descriptor, so every later read fails (EISDIR); break_seeks() puts the
/// read end of an empty, closed pipe there, so every later seek fails
/// (ESPIPE) and reads find the end. The stream is closed on destruction.
class BreakableFile {
public:
    explicit BreakableFile(const std::string& path);
    ~BreakableFile();
    BreakableFile(const BreakableFile&) = delete;
    BreakableFile& operator=(const BreakableFile&) = delete;

    std::FILE* stream() const { return stream_; }
    /// False when the file or the replacement could not be opened.
    bool break_reads();
    bool break_seeks();

private:
    std::FILE* stream_ = nullptr;
};

/// For a child of run_with_address_space_headroom (memory_limit.hpp): makes
/// the allocator map every block past a page on its own, takes (and keeps)
/// every block its heap holds free, then limits the address space to what
/// is in use plus `headroom` bytes, so that the allocations that follow
/// fail once they pass the headroom. False when the limit cannot be set.
bool limit_address_space(std::size_t headroom);

}  // namespace test_support
