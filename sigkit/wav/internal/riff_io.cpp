#include "sigkit/wav/internal/riff_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sigkit/core/internal/byte_cursor.hpp"

namespace sigkit::internal {

FileWriter::FileWriter(const char* path) : FileWriter(std::fopen(path, "wb"), true) {}

FileWriter::FileWriter(std::FILE* file, bool owns) : file_(file), owns_(owns) {
    // A file opened for appending takes every write at its end, so the
    // header cannot be gone back to: it is written like a pipe.
    struct stat st;
    if (file_ && fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode) &&
        (fcntl(fileno(file_), F_GETFL) & O_APPEND) == 0) {
        const off_t at = ftello(file_);
        if (at >= 0) {
            seekable_ = true;
            base_ = at;
        }
    }
}

FileWriter::~FileWriter() {
    if (file_ && owns_) std::fclose(file_);
}

void FileWriter::id(const char* four_chars) {
    for (int i = 0; i < 4; ++i) u8(static_cast<unsigned char>(four_chars[i]));
}

void FileWriter::bytes(const unsigned char* data, std::size_t size) {
    while (size > 0) {
        if (used_ == sizeof buffer_) flush();
        std::size_t take = sizeof buffer_ - used_;
        if (take > size) take = size;
        std::memcpy(buffer_ + used_, data, take);
        used_ += take;
        position_ += take;
        data += take;
        size -= take;
    }
}

void FileWriter::fail() {
    if (!failed_) {
        failed_ = true;
        saved_errno_ = errno;
    }
}

void FileWriter::flush() {
    if (file_ && !failed_ && used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) fail();
    used_ = 0;
}

bool FileWriter::flush_to_system() {
    if (!file_) return false;
    flush();
    if (!failed_ && std::fflush(file_) != 0) fail();
    return !failed_;
}

bool FileWriter::patch(uint64_t offset, const unsigned char* data, std::size_t size) {
    if (!file_ || !seekable_ || failed_) return false;
    flush();
    if (failed_) return false;
    const off_t end = static_cast<off_t>(base_ + static_cast<int64_t>(position_));
    if (fseeko(file_, static_cast<off_t>(base_ + static_cast<int64_t>(offset)), SEEK_SET) != 0 ||
        std::fwrite(data, 1, size, file_) != size || fseeko(file_, end, SEEK_SET) != 0) {
        fail();
        return false;
    }
    return true;
}

Status FileWriter::finish() {
    if (!file_) return Status::open_failed;
    flush();
    const int closed = owns_ ? std::fclose(file_) : std::fflush(file_);
    file_ = nullptr;
    if (closed != 0) fail();
    if (failed_) {
        errno = saved_errno_;
        return Status::write_failed;
    }
    return Status::ok;
}

ByteBuffer::~ByteBuffer() { std::free(data); }

Status read_data(ByteCursor& in, uint64_t wanted, ByteBuffer* out) {
    constexpr uint64_t first_chunk = 1u << 16;
    std::size_t capacity = 0;
    while (out->size < wanted) {
        if (out->size == capacity) {
            // Grow geometrically, never past what was asked for.
            uint64_t next = capacity == 0 ? first_chunk : static_cast<uint64_t>(capacity) * 2;
            if (next > wanted) next = wanted;
            if (next > SIZE_MAX) next = SIZE_MAX;
            void* grown = std::realloc(out->data, static_cast<std::size_t>(next));
            if (!grown) return Status::out_of_memory;
            out->data = static_cast<unsigned char*>(grown);
            capacity = static_cast<std::size_t>(next);
            if (capacity == out->size) return Status::too_large;  // no address space left
        }
        const std::size_t asked = capacity - out->size;
        const std::size_t got = in.read(out->data + out->size, asked);
        out->size += got;
        if (got < asked) {
            if (in.failed()) {
                errno = in.saved_errno();
                return Status::read_failed;
            }
            return Status::data_truncated;
        }
    }
    return Status::ok;
}

}  // namespace sigkit::internal
