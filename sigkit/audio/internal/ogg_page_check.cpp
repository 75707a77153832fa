#include "sigkit/audio/internal/ogg_page_check.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "sigkit/audio/internal/backend.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

namespace {

/// The header before the segment table: "OggS", version, flags, granule
/// position, serial number, sequence number, CRC, segment count.
constexpr std::size_t page_header_bytes = 27;
/// The longest page: the header, 255 segments of 255 bytes.
constexpr std::size_t longest_page = page_header_bytes + 255 + 255 * 255;

constexpr unsigned flag_first = 0x02;
constexpr unsigned flag_last = 0x04;

bool is_capture(const unsigned char* bytes) { return std::memcmp(bytes, "OggS", 4) == 0 && bytes[4] == 0; }

/// The size of the page at `bytes` (`held` of them there), or 0 while the
/// header or segment table is not all held.
std::size_t page_size(const unsigned char* bytes, std::size_t held) {
    if (held < page_header_bytes) return 0;
    const std::size_t segments = bytes[26];
    if (held < page_header_bytes + segments) return 0;
    std::size_t size = page_header_bytes + segments;
    for (std::size_t k = 0; k < segments; ++k) size += bytes[page_header_bytes + k];
    return size;
}

bool crc_right(const unsigned char* page, std::size_t size) {
    return ogg_page_crc(page, size) == load_le32(page + 22);
}

}  // namespace

uint32_t ogg_page_crc(const unsigned char* page, std::size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = i >= 22 && i < 26 ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
    }
    return crc;
}

void OggPageWalk::feed(const unsigned char* bytes, std::size_t n) {
    if (done_ || n == 0) return;
    held_.insert(held_.end(), bytes, bytes + n);
    if (!failing_) walk();
    if (failing_) judge(false);
}

void OggPageWalk::finish() {
    if (done_) return;
    if (!failing_) {
        if (held_.empty()) {
            // A file of headers only, without a last page, is what encoders
            // write for an empty input: 0 frames, not a file cut short.
            const bool empty = link_start_ == 0 && !link_has_audio_;
            stop(all_ended() || empty ? Status::ok : Status::data_truncated);
            return;
        }
        failing_ = true;  // a page cut short, or junk
    }
    judge(true);
}

bool OggPageWalk::all_ended() const {
    if (serials_.empty()) return false;
    return std::all_of(serials_.begin(), serials_.end(), [](const auto& each) { return each.second.ended; });
}

void OggPageWalk::walk() {
    std::size_t at = 0;
    while (held_.size() - at >= page_header_bytes) {
        const unsigned char* page = held_.data() + at;
        if (!is_capture(page)) {
            failing_ = true;
            break;
        }
        const std::size_t size = page_size(page, held_.size() - at);
        if (size == 0 || held_.size() - at < size) break;
        if (!crc_right(page, size)) {
            failing_ = true;
            break;
        }
        const unsigned flags = page[5];
        const int64_t granule = static_cast<int64_t>(load_le64(page + 6));
        const auto serial = load_le32(page + 14);
        const auto sequence = load_le32(page + 18);
        if ((flags & flag_first) != 0) {
            if (serials_.empty() || all_ended()) {
                // A new link of a chain (or the file's first).
                serials_.clear();
                link_start_ = good_end_;
                link_has_audio_ = false;
            }
            serials_[serial] = Serial{sequence, false};
        } else if (auto found = serials_.find(serial); found != serials_.end()) {
            // A page after its stream's last, or one missing before it.
            if (found->second.ended || sequence != found->second.sequence + 1) {
                held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
                stop(Status::data_corrupt);
                return;
            }
            found->second.sequence = sequence;
        } else {
            serials_[serial] = Serial{sequence, false};
        }
        if ((flags & flag_last) != 0) serials_[serial].ended = true;
        if (granule > 0) link_has_audio_ = placed_frames_ = true;
        if (good_end_ == 0) {
            const std::size_t body = page_header_bytes + page[26];
            first_packet_.assign(page + body, page + std::min<std::size_t>(size, body + 64));
        }
        ++good_pages_;
        last_granule_ = granule;
        good_end_ += size;
        at += size;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
}

void OggPageWalk::judge(bool input_ended) {
    // A good page beginning within the longest page's length after the
    // failed one: damage inside the file.
    const std::size_t last_start = std::min(held_.size(), longest_page + 1);
    for (std::size_t k = 1; k < last_start; ++k) {
        const unsigned char* page = held_.data() + k;
        const std::size_t held = held_.size() - k;
        if (held < 5 || !is_capture(page)) continue;
        const std::size_t size = page_size(page, held);
        if (size == 0 || held < size) {
            if (!input_ended) return;  // more to come before this one can be told
            continue;
        }
        if (crc_right(page, size)) {
            stop(Status::data_corrupt);
            return;
        }
    }
    if (!input_ended && held_.size() <= longest_page) return;
    // No page follows: junk after the file once every stream has ended,
    // unless it begins as a page does (a page cut short); else the pages
    // stop before the end.
    const std::size_t compared = std::min<std::size_t>(held_.size(), 4);
    const bool junk = all_ended() && std::memcmp(held_.data(), "OggS", compared) != 0;
    stop(junk ? Status::ok : Status::data_truncated);
}

void OggPageWalk::stop(Status verdict) {
    verdict_ = verdict;
    done_ = true;
    failing_ = false;
    std::vector<unsigned char>().swap(held_);
    // Stopped among a later link's headers: that link is not shown at all,
    // so the decoder sees the links before it whole.
    failed_link_ = verdict != Status::ok && link_start_ > 0 && !link_has_audio_;
}

Status OggGate::open(InputSource* source) {
    source_ = source;
    if (!source_->seekable()) return Status::ok;
    try {
        std::vector<unsigned char> chunk(65536);
        while (!walk_.done()) {
            const std::size_t got = source_->read(chunk.data(), chunk.size());
            if (got == 0) {
                if (source_->error() != 0) return source_failure(*source_);
                walk_.finish();
                break;
            }
            walk_.feed(chunk.data(), got);
        }
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
    limit_ = walk_.good_end();
    if (!source_->seek(0)) return source_failure(*source_);
    return Status::ok;
}

int64_t OggGate::read(void* destination, std::size_t n) {
    if (source_->seekable()) {
        const uint64_t at = source_->position();
        const uint64_t left = at < limit_ ? limit_ - at : 0;
        if (left < n) {
            n = static_cast<std::size_t>(left);
            ended_ = true;
        }
        return n == 0 ? 0 : source_->callback_read(destination, n);
    }
    auto* out = static_cast<unsigned char*>(destination);
    while (ready_at_ == ready_.size() || handed_ >= walk_.good_end()) {
        if (walk_.done()) {
            ended_ = true;
            return 0;
        }
        // Moves the unread bytes to the front, then reads more.
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(ready_at_));
        ready_at_ = 0;
        unsigned char chunk[4096];
        const std::size_t got = source_->read(chunk, sizeof chunk);
        try {
            if (got == 0) {
                if (source_->error() != 0) {
                    errno = source_->error();
                    return -1;
                }
                walk_.finish();
                continue;
            }
            ready_.insert(ready_.end(), chunk, chunk + got);
            walk_.feed(chunk, got);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return -1;
        }
    }
    const uint64_t checked = walk_.good_end() - handed_;
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>({n, ready_.size() - ready_at_, checked}));
    std::memcpy(out, ready_.data() + ready_at_, count);
    ready_at_ += count;
    handed_ += count;
    return static_cast<int64_t>(count);
}

int64_t OggGate::seek(int64_t offset, int whence) {
    if (!source_->seekable()) return -1;
    ended_ = false;
    if (whence == SEEK_END) {
        // The end the decoder is shown.
        if (offset > 0 || offset < -static_cast<int64_t>(limit_)) return -1;
        return source_->callback_seek(static_cast<int64_t>(limit_) + offset, SEEK_SET);
    }
    return source_->callback_seek(offset, whence);
}

uint64_t OggGate::position() const { return source_->seekable() ? source_->position() : handed_; }

}  // namespace sigkit::internal
