#include "sigkit/codec/ieee_float.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "sigkit/codec/internal/bytes.hpp"

namespace sigkit {

namespace {

using internal::by_order;
using internal::load_bytes;
using internal::store_bytes;

/// The nearest float to x, with the infinity of x's sign beyond the float
/// range (x at or past FLT_MAX plus half its spacing), as IEEE rounding does.
float nearest_float(double x) {
    if (std::isnan(x)) return std::copysign(std::numeric_limits<float>::quiet_NaN(), static_cast<float>(std::signbit(x) ? -1 : 1));
    const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (std::fabs(x) >= overflow) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(x < 0 ? -1 : 1));
    if (std::fabs(x) > FLT_MAX) return x < 0 ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(x);
}

}  // namespace

void decode_float32(const unsigned char* in, std::size_t count, ByteOrder order, double* out) {
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint32_t bits = static_cast<uint32_t>(load_bytes<decltype(o)::value>(in + 4 * i, 4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            out[i] = static_cast<double>(f);
        }
    });
}

void encode_float32(const double* in, std::size_t count, ByteOrder order, unsigned char* out) {
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            const float f = nearest_float(in[i]);
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            store_bytes<decltype(o)::value>(out + 4 * i, bits, 4);
        }
    });
}

void decode_float64(const unsigned char* in, std::size_t count, ByteOrder order, double* out) {
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint64_t bits = load_bytes<decltype(o)::value>(in + 8 * i, 8);
            std::memcpy(&out[i], &bits, sizeof(double));
        }
    });
}

void encode_float64(const double* in, std::size_t count, ByteOrder order, unsigned char* out) {
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            uint64_t bits;
            std::memcpy(&bits, &in[i], sizeof bits);
            store_bytes<decltype(o)::value>(out + 8 * i, bits, 8);
        }
    });
}

}  // namespace sigkit
