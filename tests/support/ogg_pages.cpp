#include "tests/support/ogg_pages.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace test_support {

namespace {

uint64_t little_endian(const Bytes& bytes, std::size_t at, int count) {
    uint64_t value = 0;
    for (int i = count; i-- > 0;) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// CRC-32, polynomial 0x04c11db7, not reflected, starting at 0, no final
// xor, over the page with its CRC field taken as zero.
uint32_t page_crc(const Bytes& bytes, std::size_t offset, std::size_t size) {
    uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const uint32_t byte = i >= 22 && i < 26 ? 0 : bytes[offset + i];
        crc ^= byte << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

}  // namespace

std::vector<OggPage> ogg_pages(const Bytes& bytes) {
    std::vector<OggPage> pages;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (at + 27 > bytes.size() || std::memcmp(bytes.data() + at, "OggS", 4) != 0) {
            ADD_FAILURE() << "no Ogg page at " << at;
            return pages;
        }
        const std::size_t segments = bytes[at + 26];
        std::size_t size = 27 + segments;
        for (std::size_t k = 0; k < segments && at + 27 + k < bytes.size(); ++k) size += bytes[at + 27 + k];
        if (at + size > bytes.size()) {
            ADD_FAILURE() << "the page at " << at << " is cut";
            return pages;
        }
        pages.push_back({at, size, bytes[at + 5], static_cast<int64_t>(little_endian(bytes, at + 6, 8)),
                         static_cast<uint32_t>(little_endian(bytes, at + 14, 4)),
                         static_cast<uint32_t>(little_endian(bytes, at + 18, 4))});
        at += size;
    }
    return pages;
}

void fix_ogg_crc(Bytes* bytes, std::size_t offset) {
    const std::size_t segments = (*bytes)[offset + 26];
    std::size_t size = 27 + segments;
    for (std::size_t k = 0; k < segments; ++k) size += (*bytes)[offset + 27 + k];
    const uint32_t crc = page_crc(*bytes, offset, size);
    for (std::size_t i = 0; i < 4; ++i) (*bytes)[offset + 22 + i] = static_cast<unsigned char>(crc >> (8 * i));
}

}  // namespace test_support
