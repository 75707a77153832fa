#include "sigkit/audio/internal/source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "sigkit/audio/internal/backend.hpp"

namespace sigkit::internal {

namespace {

/// An ID3v2 tag before a FLAC stream is looked past when it is at most this
/// long on a pipe (on a regular file the walk seeks past it, whatever its
/// size).
constexpr std::size_t id3_kept_max = std::size_t{1} << 20;

/// A pipe's first bytes followed by the rest of it.
struct PrefixedStream {
    std::vector<unsigned char> prefix;
    std::size_t at = 0;
    std::FILE* file = nullptr;
    bool owns = false;
};

ssize_t prefixed_read(void* cookie, char* buffer, std::size_t size) {
    auto* stream = static_cast<PrefixedStream*>(cookie);
    std::size_t given = 0;
    if (stream->at < stream->prefix.size()) {
        given = std::min(size, stream->prefix.size() - stream->at);
        std::memcpy(buffer, stream->prefix.data() + stream->at, given);
        stream->at += given;
        if (stream->at == stream->prefix.size()) std::vector<unsigned char>().swap(stream->prefix), stream->at = 0;
        return static_cast<ssize_t>(given);
    }
    // What the wrapped stream holds in its buffer (glibc's read pointers),
    // else one read of its descriptor: a pipe's bytes are handed on as they
    // come, as a read on the pipe itself would, never held back until a
    // whole buffer has arrived. An interrupted read reports the interrupt.
    std::FILE* file = stream->file;
    const std::ptrdiff_t buffered = file->_IO_read_end - file->_IO_read_ptr;
    const int fd = fileno(file);
    if (buffered > 0 || fd < 0) {
        const std::size_t want = buffered > 0 ? std::min(size, static_cast<std::size_t>(buffered)) : size;
        const std::size_t got = std::fread(buffer, 1, want, file);
        if (got == 0 && std::ferror(file)) return -1;
        return static_cast<ssize_t>(got);
    }
    return ::read(fd, buffer, size);
}

int prefixed_close(void* cookie) {
    auto* stream = static_cast<PrefixedStream*>(cookie);
    int result = 0;
    if (stream->owns) result = std::fclose(stream->file);
    delete stream;
    return result;
}

/// Reads up to `want` more bytes onto `bytes`; false on a read error.
bool read_more(std::FILE* file, std::vector<unsigned char>* bytes, std::size_t want) {
    const std::size_t had = bytes->size();
    bytes->resize(had + want);
    const std::size_t got = std::fread(bytes->data() + had, 1, want, file);
    bytes->resize(had + got);
    return !(got < want && std::ferror(file));
}

/// The length of an ID3v2 tag that `bytes` start with (header, body and
/// footer), or 0.
std::size_t id3_length(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "ID3", 3) != 0) return 0;
    std::size_t body = 0;
    for (int i = 6; i < 10; ++i) {
        if (bytes[i] & 0x80) return 0;
        body = (body << 7) | bytes[i];
    }
    return 10 + body + ((bytes[5] & 0x10) != 0 ? 10 : 0);
}

Status fail(std::FILE* file, bool owns, Status status) {
    const int saved = errno;
    if (owns) std::fclose(file);
    errno = saved;
    return status;
}

}  // namespace

Status look_at_source(std::FILE* file, bool owns, SourceStart* start) {
    const int64_t origin = seekable_origin(file, false);
    const bool seekable = origin >= 0;

    std::vector<unsigned char> bytes;
    try {
        if (!read_more(file, &bytes, audio_format_probe_bytes)) return fail(file, owns, Status::read_failed);
        AudioFormat format = AudioFormat::wav;
        start->known = audio_format_from_bytes(bytes.data(), bytes.size(), &format);
        const std::size_t tag = id3_length(bytes);
        if (start->known && format == AudioFormat::mp3 && tag > 0) {
            // A FLAC stream may follow an ID3v2 tag.
            unsigned char after[4] = {0, 0, 0, 0};
            bool flac = false;
            if (seekable) {
                if (seek_from(file, origin, tag)) {
                    flac = std::fread(after, 1, 4, file) == 4 && std::memcmp(after, "fLaC", 4) == 0;
                }
            } else if (tag <= id3_kept_max) {
                if (bytes.size() < tag + 4 && !read_more(file, &bytes, tag + 4 - bytes.size())) {
                    return fail(file, owns, Status::read_failed);
                }
                flac = bytes.size() >= tag + 4 && std::memcmp(bytes.data() + tag, "fLaC", 4) == 0;
            }
            if (flac) format = AudioFormat::flac;
        }
        start->format = format;
        if (seekable) {
            if (!seek_from(file, origin, 0)) return fail(file, owns, Status::read_failed);
            std::clearerr(file);
            start->file = file;
            start->owns = owns;
            return Status::ok;
        }
        auto* stream = new PrefixedStream;
        stream->prefix = std::move(bytes);
        stream->file = file;
        stream->owns = owns;
        cookie_io_functions_t functions{};
        functions.read = prefixed_read;
        functions.close = prefixed_close;
        std::FILE* wrapped = fopencookie(stream, "rb", functions);
        if (wrapped == nullptr) {
            delete stream;
            return fail(file, owns, Status::out_of_memory);
        }
        start->file = wrapped;
        start->owns = true;
        return Status::ok;
    } catch (const std::bad_alloc&) {
        return fail(file, owns, Status::out_of_memory);
    }
}

}  // namespace sigkit::internal

namespace sigkit::internal {

Status format_of_path(const char* path, AudioFormat* format, bool* known) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return Status::open_failed;
    SourceStart start;
    const Status status = look_at_source(file, true, &start);
    if (status != Status::ok) return status;
    *format = start.format;
    *known = start.known;
    std::fclose(start.file);
    return Status::ok;
}

}  // namespace sigkit::internal

namespace sigkit::internal {

int64_t seekable_origin(std::FILE* file, bool for_writing) {
    const int fd = fileno(file);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (for_writing) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || (flags & O_APPEND) != 0) return -1;
    }
    const off_t at = ftello(file);
    return at >= 0 ? static_cast<int64_t>(at) : -1;
}

bool seek_from(std::FILE* file, int64_t origin, uint64_t offset) {
    if (origin < 0 || offset > static_cast<uint64_t>(INT64_MAX - origin)) return false;
    return fseeko(file, static_cast<off_t>(origin + static_cast<int64_t>(offset)), SEEK_SET) == 0;
}

bool tell_from(std::FILE* file, int64_t origin, uint64_t* offset) {
    const off_t at = ftello(file);
    if (at < origin || origin < 0) return false;
    *offset = static_cast<uint64_t>(at - origin);
    return true;
}

}  // namespace sigkit::internal
