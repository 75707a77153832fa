#include "tests/support/failing_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace test_support {

std::size_t FailingBytes::read(void* destination, std::size_t n) {
    const std::size_t end = std::min(bytes_.size(), fail_reads_at);
    const std::size_t got = at_ < end ? std::min(n, end - at_) : 0;
    if (got > 0) std::memcpy(destination, bytes_.data() + at_, got);
    at_ += got;
    if (got < n && at_ >= fail_reads_at && error_ == 0) error_ = EIO;
    return got;
}

bool FailingBytes::seek(uint64_t position) {
    if (fail_seeks) {
        if (error_ == 0) error_ = EIO;
        return false;
    }
    if (position > bytes_.size()) return false;
    at_ = static_cast<std::size_t>(position);
    return true;
}

BreakableFile::BreakableFile(const std::string& path) {
    stream_ = std::fopen(path.c_str(), "rb");
    if (stream_ != nullptr) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

BreakableFile::~BreakableFile() {
    if (stream_ != nullptr) std::fclose(stream_);
}

namespace {

/// Puts `fd` under the stream's descriptor and closes it.
bool swap_under(std::FILE* stream, int fd) {
    if (stream == nullptr || fd < 0) return false;
    const bool swapped = dup2(fd, fileno(stream)) >= 0;
    close(fd);
    return swapped;
}

}  // namespace

bool BreakableFile::break_reads() { return swap_under(stream_, open("/", O_RDONLY | O_DIRECTORY)); }

bool BreakableFile::break_seeks() {
    int ends[2];
    if (pipe(ends) != 0) return false;
    close(ends[1]);
    return swap_under(stream_, ends[0]);
}

}  // namespace test_support
