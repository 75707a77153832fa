#pragma once
// A ByteReader over a C stream open for reading in binary mode, from where
// the stream stood when it was made; it never closes the stream. A regular
// file seeks with fseeko and knows its length; anything else (a pipe, a
// device) reads forward only. Not installed.

#include <cstdio>

#include "sigkit/core/byte_reader.hpp"

namespace sigkit::internal {

class FileByteReader final : public ByteReader {
public:
    explicit FileByteReader(std::FILE* file);

    std::size_t read(void* destination, std::size_t n) override;
    int error() const override { return error_; }
    int64_t size() const override { return size_; }
    bool seek(uint64_t position) override;

    std::FILE* file() const { return file_; }

private:
    std::FILE* file_;
    int64_t origin_ = 0;  ///< ftello when made (seekable only)
    int64_t size_ = -1;
    int error_ = 0;
};

}  // namespace sigkit::internal
