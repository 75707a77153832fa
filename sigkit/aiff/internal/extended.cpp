/*
 * Converts between whole sample rates and the 10-byte floats stored in COMM, using integer
 * arithmetic alone so that the result does not depend on the platform's floating-point types. One
 * function normalises and stores a rate; the other checks the stored form, then rounds it.
 */
#include "sigkit/aiff/internal/extended.hpp"

namespace sigkit::internal::aiff {

namespace {

constexpr int32_t exponent_bias = 16383;
constexpr int32_t exponent_special = 0x7FFF;
constexpr uint64_t integer_bit = uint64_t{1} << 63;

}  // namespace

void extended_from_rate(int32_t rate, unsigned char out[extended_size]) {
    const auto value = static_cast<uint64_t>(rate);
    int32_t top = 63;
    while ((value >> top) == 0) --top;  // rate >= 1: the loop ends at a set bit
    // For 44100 the highest set bit is 15, so the exponent is 16398 and the bytes begin 40 0E AC
    // 44, the rest being zero.
    const uint64_t significand = value << (63 - top);
    const auto exponent = static_cast<uint32_t>(exponent_bias + top);
    out[0] = static_cast<unsigned char>(exponent >> 8);
    out[1] = static_cast<unsigned char>(exponent);
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<unsigned char>(significand >> (56 - 8 * i));
}

Status rate_from_extended(const unsigned char in[extended_size], int32_t* rate) {
    const bool negative = (in[0] & 0x80) != 0;
    const int32_t exponent = ((in[0] & 0x7F) << 8) | in[1];
    uint64_t significand = 0;
    for (int i = 0; i < 8; ++i) significand = (significand << 8) | in[2 + i];
    if (negative || exponent == 0 || exponent == exponent_special || (significand & integer_bit) == 0) {
        return Status::invalid_header;
    }
    // value = significand * 2^(exponent - bias - 63); a normal value of at
    // least 1 has exponent >= bias, and one below 2^31 has exponent < bias + 31.
    const int32_t power = exponent - exponent_bias;
    // A power of 31 gets through here, but its whole part is at least 2^31 and the maximum check
    // below refuses it.
    if (power < 0 || power > 31) return Status::invalid_header;
    const int32_t fraction_bits = 63 - power;  // 32 .. 63
    const uint64_t whole = significand >> fraction_bits;
    // The highest fraction bit decides the rounding: 11025.5 has power 13 and 50 fraction bits, so
    // whole is 11025, half is 1 and the result 11026.
    const uint64_t half = (significand >> (fraction_bits - 1)) & 1;
    const uint64_t rounded = whole + half;
    if (rounded > static_cast<uint64_t>(extended_rate_max)) return Status::invalid_header;
    *rate = static_cast<int32_t>(rounded);
    return Status::ok;
}

}  // namespace sigkit::internal::aiff
