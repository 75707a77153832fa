#include "tests/support/failing_input.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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

namespace {

/// The address space in use, in bytes; 0 when it cannot be read.
std::size_t address_space_in_use() {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    const bool got = std::fscanf(statm, "%ld", &pages) == 1;
    std::fclose(statm);
    return got ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool set_soft_limit(std::size_t bytes) {
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) != 0) return false;
    rl.rlim_cur = static_cast<rlim_t>(bytes);
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_cur > rl.rlim_max) rl.rlim_cur = rl.rlim_max;
    return setrlimit(RLIMIT_AS, &rl) == 0;
}

}  // namespace

bool limit_address_space(std::size_t headroom) {
    // Every allocation past a page is mapped on its own, so that it needs
    // new address space.
    mallopt(M_MMAP_THRESHOLD, 4096);
    malloc_trim(0);
    std::size_t used = address_space_in_use();
    if (used == 0 || !set_soft_limit(used)) return false;
    // With no room to grow, take every block the heap holds free, so that
    // what follows cannot reuse them: a list threaded through the blocks
    // themselves, never freed (the child ends without returning them).
    void* taken = nullptr;
    for (std::size_t size = std::size_t{1} << 20; size >= sizeof(void*); size /= 4) {
        while (void* block = std::malloc(size)) {
            *static_cast<void**>(block) = taken;
            taken = block;
        }
    }
    used = address_space_in_use();
    return used != 0 && set_soft_limit(used + headroom);
}

}  // namespace test_support
