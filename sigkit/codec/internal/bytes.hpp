#pragma once
// Loading and storing samples of any width in either byte order. The order
// is a template argument, so that each codec's loop is compiled once per
// order with no test inside; by_order() picks the instance. The fixed
// fields of headers go through the core's fields.hpp.

#include <cstdint>
#include <type_traits>

#include "sigkit/codec/byte_order.hpp"

namespace sigkit::internal {

/// The `bytes` bytes at `p` (1 .. 8) as an unsigned value.
template <ByteOrder order>
inline uint64_t load_bytes(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    if (order == ByteOrder::little) {
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    } else {
        for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    }
    return v;
}

/// Stores the low `bytes` bytes of `v` at `p`.
template <ByteOrder order>
inline void store_bytes(unsigned char* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[order == ByteOrder::little ? i : bytes - 1 - i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

/// Calls f(std::integral_constant<ByteOrder, order>{}) for the run-time
/// `order`.
template <typename F>
inline void by_order(ByteOrder order, F&& f) {
    if (order == ByteOrder::little) {
        f(std::integral_constant<ByteOrder, ByteOrder::little>{});
    } else {
        f(std::integral_constant<ByteOrder, ByteOrder::big>{});
    }
}

}  // namespace sigkit::internal
