#include "sigkit/core/internal/byte_cursor.hpp"

#include <cerrno>
#include <cstring>

namespace sigkit::internal {

ByteCursor::ByteCursor(std::FILE* file) : file_input_(file), input_(&file_input_) {
    const int64_t size = input_->size();
    seekable_ = size >= 0;
    size_ = seekable_ ? static_cast<uint64_t>(size) : 0;
}

ByteCursor::ByteCursor(ByteReader& input) : file_input_(nullptr), input_(&input) {
    const int64_t size = input_->size();
    seekable_ = size >= 0;
    size_ = seekable_ ? static_cast<uint64_t>(size) : 0;
}

std::size_t ByteCursor::read(void* destination, std::size_t n) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    if (pushed_used_ < pushed_size_) {
        const std::size_t take = n < pushed_size_ - pushed_used_ ? n : pushed_size_ - pushed_used_;
        std::memcpy(out, pushed_ + pushed_used_, take);
        pushed_used_ += take;
        done = take;
    }
    if (done < n && !failed_) {
        const std::size_t got = input_->read(out + done, n - done);
        if (got < n - done && input_->error() != 0) {
            failed_ = true;
            saved_errno_ = input_->error();
        }
        done += got;
    }
    position_ += done;
    return done;
}

bool ByteCursor::skip(uint64_t n) {
    if (pushed_used_ < pushed_size_) {
        const uint64_t in_push = pushed_size_ - pushed_used_;
        const uint64_t take = n < in_push ? n : in_push;
        pushed_used_ += static_cast<std::size_t>(take);
        position_ += take;
        n -= take;
    }
    if (n == 0) return true;
    if (seekable_) {
        const uint64_t target = position_ + n;
        if (target > size_ || target < position_) {
            seek(size_);
            return false;
        }
        return seek(target);
    }
    unsigned char scratch[4096];
    while (n > 0) {
        const std::size_t want = n < sizeof scratch ? static_cast<std::size_t>(n) : sizeof scratch;
        const std::size_t got = read(scratch, want);
        n -= got;
        if (got < want) return false;
    }
    return true;
}

bool ByteCursor::seek(uint64_t position) {
    if (!seekable_) return false;
    pushed_size_ = pushed_used_ = 0;
    if (!input_->seek(position)) {
        if (input_->error() != 0) {
            failed_ = true;
            saved_errno_ = input_->error();
        }
        return false;
    }
    position_ = position;
    return true;
}

void ByteCursor::unread(const unsigned char* bytes, std::size_t n) {
    // Keeps what is still pending after the bytes given back.
    unsigned char rest[sizeof pushed_];
    const std::size_t pending = pushed_size_ - pushed_used_;
    std::memcpy(rest, pushed_ + pushed_used_, pending);
    if (n + pending > sizeof pushed_) n = sizeof pushed_ - pending;
    std::memcpy(pushed_, bytes, n);
    std::memcpy(pushed_ + n, rest, pending);
    pushed_size_ = n + pending;
    pushed_used_ = 0;
    position_ -= n;
}

bool ByteCursor::more_follows() {
    if (seekable_) return size_ > position_;
    unsigned char next;
    if (read(&next, 1) != 1) return false;
    unread(&next, 1);
    return true;
}

}  // namespace sigkit::internal
