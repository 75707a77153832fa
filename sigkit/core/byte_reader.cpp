#include "sigkit/core/byte_reader.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "sigkit/core/internal/file_byte_reader.hpp"

namespace sigkit::internal {

FileByteReader::FileByteReader(std::FILE* file) : file_(file) {
    struct stat st {};
    const int fd = file_ != nullptr ? fileno(file_) : -1;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ftello(file_);
        if (at >= 0 && at <= st.st_size) {
            origin_ = static_cast<int64_t>(at);
            size_ = static_cast<int64_t>(st.st_size - at);
        }
    }
}

std::size_t FileByteReader::read(void* destination, std::size_t n) {
    if (n == 0) return 0;
    const std::size_t got = std::fread(destination, 1, n, file_);
    if (got < n && std::ferror(file_)) {
        if (error_ == 0) error_ = errno != 0 ? errno : EIO;
        // A later read tries again, as fread would.
        std::clearerr(file_);
    }
    return got;
}

bool FileByteReader::seek(uint64_t position) {
    if (size_ < 0 || position > static_cast<uint64_t>(INT64_MAX - origin_)) return false;
    if (fseeko(file_, static_cast<off_t>(origin_ + static_cast<int64_t>(position)), SEEK_SET) != 0) {
        if (error_ == 0) error_ = errno != 0 ? errno : EIO;
        return false;
    }
    std::clearerr(file_);
    return true;
}

}  // namespace sigkit::internal
