#pragma once
// AIFF files byte by byte for the tests: the chunks written out by hand
// (not through the library's own layout description), so that a wrong
// offset in it shows.

#include <cstdint>
#include <string>

#include "tests/support/files.hpp"

namespace aiff_bytes {

using test_support::Bytes;

inline void be16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

inline void be32(Bytes& b, uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

inline void text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

/// A chunk: id, size (the body's, or `size_field` when given), body, pad.
inline Bytes chunk(const std::string& id, const Bytes& body, int64_t size_field = -1) {
    Bytes b;
    text(b, id);
    be32(b, static_cast<uint32_t>(size_field >= 0 ? size_field : static_cast<int64_t>(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) b.push_back(0);
    return b;
}

/// The rate 8000 as an 80-bit extended float.
inline void rate_8000(Bytes& b) {
    for (int v : {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}) b.push_back(static_cast<unsigned char>(v));
}

/// A COMM body of plain AIFF, or of AIFF-C with `type` and `name`.
inline Bytes comm(int channels, uint32_t frames, int bits, const std::string& type = "",
                  const std::string& name = "") {
    Bytes b;
    be16(b, static_cast<uint32_t>(channels) & 0xFFFF);
    be32(b, frames);
    be16(b, static_cast<uint32_t>(bits) & 0xFFFF);
    rate_8000(b);
    if (!type.empty()) {
        text(b, type);
        b.push_back(static_cast<unsigned char>(name.size()));
        text(b, name);
        if (name.size() % 2 == 0) b.push_back(0);
    }
    return b;
}

/// An SSND body: offset, block size, `offset` bytes of 0xEE, the samples.
inline Bytes ssnd(const Bytes& samples, uint32_t offset = 0, uint32_t block_size = 0) {
    Bytes b;
    be32(b, offset);
    be32(b, block_size);
    b.insert(b.end(), offset, 0xEE);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

/// FORM of `type` around the chunks, its size the chunks' (or `size_field`).
inline Bytes form(const std::string& type, const Bytes& chunks, int64_t size_field = -1) {
    Bytes b;
    text(b, "FORM");
    be32(b, static_cast<uint32_t>(size_field >= 0 ? size_field : static_cast<int64_t>(chunks.size() + 4)));
    text(b, type);
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

inline Bytes bytes_of_text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline uint32_t get_be32(const Bytes& b, std::size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace aiff_bytes
