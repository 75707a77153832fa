#pragma once
// Loading and storing the fixed-width fields of file headers and chunks, in
// either byte order: the one set every container's walker and writer uses.
// Each takes a pointer to bytes held in memory; the caller makes sure the
// field's bytes are there. Not installed.

#include <cstdint>
#include <cstring>

namespace sigkit::internal {

inline uint16_t load_le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t load_le32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t load_le64(const unsigned char* p) { return uint64_t{load_le32(p)} | (uint64_t{load_le32(p + 4)} << 32); }

inline uint16_t load_be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t load_be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint64_t load_be64(const unsigned char* p) { return (uint64_t{load_be32(p)} << 32) | uint64_t{load_be32(p + 4)}; }

/// Stores the low `bytes` bytes of `v` at `p` (1 .. 8), least significant
/// first.
inline void store_le(unsigned char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void store_le16(unsigned char* p, uint16_t v) { store_le(p, v, 2); }
inline void store_le32(unsigned char* p, uint32_t v) { store_le(p, v, 4); }
inline void store_le64(unsigned char* p, uint64_t v) { store_le(p, v, 8); }

/// Stores the low `bytes` bytes of `v` at `p` (1 .. 8), most significant
/// first.
inline void store_be(unsigned char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[bytes - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void store_be16(unsigned char* p, uint16_t v) { store_be(p, v, 2); }
inline void store_be32(unsigned char* p, uint32_t v) { store_be(p, v, 4); }
inline void store_be64(unsigned char* p, uint64_t v) { store_be(p, v, 8); }

/// The bits of an unsigned field taken as a two's complement value.
inline int16_t as_signed16(uint16_t v) {
    return static_cast<int16_t>(v <= 0x7FFFu ? static_cast<int32_t>(v) : static_cast<int32_t>(v) - 0x10000);
}
inline int32_t as_signed32(uint32_t v) {
    return v <= 0x7FFFFFFFu ? static_cast<int32_t>(v)
                            : static_cast<int32_t>(static_cast<int64_t>(v) - 0x100000000LL);
}

/// True when the four bytes at `p` are the chunk id `id` (four characters).
inline bool is_id(const unsigned char* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

}  // namespace sigkit::internal
