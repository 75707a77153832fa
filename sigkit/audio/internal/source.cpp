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
#include "sigkit/audio/internal/ogg_page_check.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

InputSource::InputSource(std::FILE* file, bool owns) : file_(file), stream_(file), owns_(owns) {}

InputSource::~InputSource() {
    if (owns_ && stream_ != nullptr) {
        const int saved = errno;
        std::fclose(stream_);
        errno = saved;
    }
}

std::size_t InputSource::read(void* destination, std::size_t n) {
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    if (ahead_at_ < ahead_.size()) {
        done = std::min(n, ahead_.size() - ahead_at_);
        std::memcpy(out, ahead_.data() + ahead_at_, done);
        ahead_at_ += done;
        if (ahead_at_ == ahead_.size()) {
            std::vector<unsigned char>().swap(ahead_);
            ahead_at_ = 0;
        }
    }
    if (done < n) {
        const std::size_t got = file_.read(out + done, n - done);
        if (got < n - done && file_.error() == 0) {
            // A regular file that ends before the size it had when opened
            // lost bytes under the reader (or its descriptor changed): an
            // input error, never the end of the audio.
            if (seekable() && position_ + done + got < static_cast<uint64_t>(size()) && lost_ == 0) lost_ = EIO;
            ended_ = lost_ == 0;
        }
        done += got;
    }
    position_ += done;
    return done;
}

bool InputSource::seek(uint64_t position) {
    if (!file_.seek(position)) return false;
    std::vector<unsigned char>().swap(ahead_);
    ahead_at_ = 0;
    position_ = position;
    ended_ = false;
    return true;
}

int64_t InputSource::callback_read(void* destination, std::size_t n) {
    const std::size_t got = read(destination, n);
    if (got == 0 && n > 0 && error() != 0) {
        errno = error();
        return -1;
    }
    return static_cast<int64_t>(got);
}

int64_t InputSource::callback_seek(int64_t offset, int whence) {
    if (!seekable()) return -1;
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(position_);
    } else if (whence == SEEK_END) {
        base = size();
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    const int64_t target = base + offset;
    return seek(static_cast<uint64_t>(target)) ? target : -1;
}

void InputSource::put_back(std::vector<unsigned char> bytes) {
    // Bytes read ahead before and not handed out yet follow them.
    if (ahead_at_ < ahead_.size()) {
        bytes.insert(bytes.end(), ahead_.begin() + static_cast<std::ptrdiff_t>(ahead_at_), ahead_.end());
    }
    ahead_ = std::move(bytes);
    ahead_at_ = 0;
    position_ = 0;
    ended_ = false;
}

namespace {

/// An ID3v2 tag before a FLAC stream is looked past when it is at most this
/// long on a pipe (on a regular file the source seeks past it, whatever its
/// size).
constexpr std::size_t id3_kept_max = std::size_t{1} << 20;

/// Reads up to `want` more bytes onto `bytes`; false on a read error.
bool read_more(InputSource& source, std::vector<unsigned char>* bytes, std::size_t want) {
    const std::size_t had = bytes->size();
    bytes->resize(had + want);
    const std::size_t got = source.read(bytes->data() + had, want);
    bytes->resize(had + got);
    if (got < want && source.error() != 0) {
        errno = source.error();
        return false;
    }
    return true;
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

}  // namespace

bool ogg_ends_whole(InputSource& source) {
    const int64_t size = source.size();
    const uint64_t at = source.position();
    if (size < 0) return true;
    const int64_t tail_bytes = std::min<int64_t>(size, 65536);
    std::vector<unsigned char> tail;
    try {
        tail.resize(static_cast<std::size_t>(tail_bytes));
    } catch (const std::bad_alloc&) {
        return true;
    }
    const bool got = source.seek(static_cast<uint64_t>(size - tail_bytes)) &&
                     source.read(tail.data(), tail.size()) == tail.size();
    const bool back = source.seek(at);
    if (!got || !back) return false;
    // The last page header: "OggS", version 0, flags, granule, serial,
    // sequence, CRC, the segment count and table (27 + n bytes).
    for (std::size_t i = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; i-- > 0;) {
        if (std::memcmp(tail.data() + i, "OggS", 4) != 0 || tail[i + 4] != 0) continue;
        const std::size_t segments = tail[i + 26];
        if (i + 27 + segments > tail.size()) return false;  // the header itself cut
        std::size_t body = 0;
        for (std::size_t k = 0; k < segments; ++k) body += tail[i + 27 + k];
        const std::size_t page_size = 27 + segments + body;
        if (i + page_size > tail.size()) return false;
        // Bytes after a page cut short can fill it out to its length: only
        // its CRC tells that page from a whole one.
        const uint32_t stored = load_le32(tail.data() + i + 22);
        return ogg_page_crc(tail.data() + i, page_size) == stored && (tail[i + 5] & 0x04) != 0;
    }
    return true;
}

Status look_at_source(InputSource& source, AudioFormat* format, bool* known) {
    try {
        std::vector<unsigned char> bytes;
        if (!read_more(source, &bytes, audio_format_probe_bytes)) return Status::read_failed;
        AudioFormat told = AudioFormat::wav;
        *known = audio_format_from_bytes(bytes.data(), bytes.size(), &told);
        const std::size_t tag = id3_length(bytes);
        if (*known && told == AudioFormat::mp3 && tag > 0) {
            // A FLAC stream may follow an ID3v2 tag.
            bool flac = false;
            if (source.seekable()) {
                unsigned char after[4] = {0, 0, 0, 0};
                flac = source.seek(tag) && source.read(after, 4) == 4 && std::memcmp(after, "fLaC", 4) == 0;
            } else if (tag <= id3_kept_max) {
                if (bytes.size() < tag + 4 && !read_more(source, &bytes, tag + 4 - bytes.size())) {
                    return Status::read_failed;
                }
                flac = bytes.size() >= tag + 4 && std::memcmp(bytes.data() + tag, "fLaC", 4) == 0;
            }
            if (flac) told = AudioFormat::flac;
        }
        *format = told;
        if (source.seekable()) {
            if (!source.seek(0)) {
                errno = source.error() != 0 ? source.error() : EIO;
                return Status::read_failed;
            }
            return Status::ok;
        }
        source.put_back(std::move(bytes));
        return Status::ok;
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
}

Status format_of_path(const char* path, AudioFormat* format, bool* known) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return Status::open_failed;
    InputSource source(file, true);
    return look_at_source(source, format, known);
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
