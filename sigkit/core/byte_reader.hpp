#pragma once
// Where a streaming reader takes its bytes from. WavReader and AiffReader
// read through this interface, so their bytes may come from a C stream, from
// memory, or from a source that hands back bytes already looked at before
// the rest of a pipe (as sigkit/audio does to tell a pipe's format).
//
// A reader holds a reference to the ByteReader it was opened on and never
// owns or closes it: the caller keeps it alive until the reader is closed.

#include <cstddef>
#include <cstdint>

namespace sigkit {

class ByteReader {
public:
    virtual ~ByteReader() = default;

    /// Reads up to `n` bytes into `destination` and returns how many were
    /// read: fewer than `n` only at the end of the input or on a read error
    /// (error() then tells it). A pipe is read until `n` bytes have arrived
    /// or it ends.
    virtual std::size_t read(void* destination, std::size_t n) = 0;

    /// The errno of the first read or seek that failed; 0 while none has.
    virtual int error() const = 0;

    /// The input's length in bytes, from the byte the reader started at,
    /// when it can seek (a regular file, memory); -1 for a pipe.
    virtual int64_t size() const = 0;

    /// Moves to `position` bytes from the byte the reader started at. False
    /// when the input cannot seek, or the move failed (error() set).
    virtual bool seek(uint64_t position) = 0;

protected:
    ByteReader() = default;
    ByteReader(const ByteReader&) = default;
    ByteReader& operator=(const ByteReader&) = default;
};

}  // namespace sigkit
