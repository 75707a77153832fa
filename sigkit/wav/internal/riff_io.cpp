#include "sigkit/wav/internal/riff_io.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sigkit::internal {

bool has_id(const unsigned char* p, const char* id) {
    return std::memcmp(p, id, 4) == 0;
}

FileWriter::FileWriter(const char* path) : file_(std::fopen(path, "wb")) {}

FileWriter::~FileWriter() {
    if (file_) std::fclose(file_);
}

void FileWriter::id(const char* four_chars) {
    for (int i = 0; i < 4; ++i) u8(static_cast<unsigned char>(four_chars[i]));
}

void FileWriter::flush() {
    if (file_ && !failed_ && used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) {
        failed_ = true;
        saved_errno_ = errno;
    }
    used_ = 0;
}

WavStatus FileWriter::finish() {
    if (!file_) return WavStatus::open_failed;
    flush();
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0 && !failed_) {
        failed_ = true;
        saved_errno_ = errno;
    }
    if (failed_) {
        errno = saved_errno_;
        return WavStatus::write_failed;
    }
    return WavStatus::ok;
}

ByteBuffer::~ByteBuffer() { std::free(data); }

FileReader::FileReader(const char* path) : file_(std::fopen(path, "rb")) {}

FileReader::~FileReader() {
    if (file_) {
        const int saved = errno;  // a reader's close cannot lose data; keep the reason of any earlier failure
        std::fclose(file_);
        errno = saved;
    }
}

WavStatus FileReader::read_header(unsigned char* header, std::size_t size) {
    if (std::fread(header, 1, size, file_) == size) return WavStatus::ok;
    return std::ferror(file_) ? WavStatus::read_failed : WavStatus::header_truncated;
}

WavStatus FileReader::read_header(unsigned char* header, std::size_t size, const ChunkId* ids,
                                  std::size_t id_count) {
    const WavStatus status = read_header(header, size);
    if (status != WavStatus::ok) return status;
    for (std::size_t i = 0; i < id_count; ++i) {
        if (!has_id(header + ids[i].offset, ids[i].id)) return WavStatus::unexpected_layout;
    }
    return WavStatus::ok;
}

WavStatus FileReader::read_data(uint64_t wanted, ByteBuffer* out) {
    constexpr uint64_t first_chunk = 1u << 16;
    std::size_t capacity = 0;
    while (out->size < wanted) {
        if (out->size == capacity) {
            // Grow geometrically, never past what was asked for.
            uint64_t next = capacity == 0 ? first_chunk : static_cast<uint64_t>(capacity) * 2;
            if (next > wanted) next = wanted;
            if (next > SIZE_MAX) next = SIZE_MAX;
            void* grown = std::realloc(out->data, static_cast<std::size_t>(next));
            if (!grown) return WavStatus::out_of_memory;
            out->data = static_cast<unsigned char*>(grown);
            capacity = static_cast<std::size_t>(next);
            if (capacity == out->size) return WavStatus::too_large;  // no address space left
        }
        const std::size_t asked = capacity - out->size;
        const std::size_t got = std::fread(out->data + out->size, 1, asked, file_);
        out->size += got;
        if (got < asked) {
            return std::ferror(file_) ? WavStatus::read_failed : WavStatus::data_truncated;
        }
    }
    return WavStatus::ok;
}

}  // namespace sigkit::internal
