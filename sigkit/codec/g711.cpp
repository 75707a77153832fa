#include "sigkit/codec/g711.hpp"

#include "sigkit/codec/sample_conversion.hpp"

namespace sigkit {

namespace {

// Upper bound of the encoders' magnitude in each segment: 256 * 2^j - 1.
constexpr int32_t segment_end[8] = {255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

/// The first segment whose upper bound holds m (0 <= m <= 32767).
int32_t segment_of(int32_t m) {
    int32_t j = 0;
    while (m > segment_end[j]) ++j;
    return j;
}

}  // namespace

uint8_t mulaw_from_pcm16(int16_t s) {
    const int32_t sign = s < 0 ? 0x80 : 0x00;
    int32_t m = s < 0 ? -static_cast<int32_t>(s) : static_cast<int32_t>(s);
    m += 132;  // bias: G.711's 33 on its 14-bit scale
    if (m > 32767) m = 32767;
    const int32_t j = segment_of(m);
    const int32_t mantissa = (m >> (j + 3)) & 0x0F;
    return static_cast<uint8_t>(~((j << 4) | sign | mantissa) & 0xFF);
}

uint8_t alaw_from_pcm16(int16_t s) {
    const int32_t sign = s < 0 ? 0x80 : 0x00;
    int32_t m = s < 0 ? -static_cast<int32_t>(s) : static_cast<int32_t>(s);
    if (m > 32767) m = 32767;  // only s = -32768
    const int32_t j = segment_of(m);
    // Segments 0 and 1 share the step 16.
    const int32_t mantissa = (j == 0 ? m >> 4 : m >> (j + 3)) & 0x0F;
    return static_cast<uint8_t>(((j << 4) | sign | mantissa) ^ 0xD5);
}

int16_t pcm16_from_mulaw(uint8_t byte) {
    const int32_t u = ~byte & 0xFF;
    const int32_t segment = (u >> 4) & 7;
    const int32_t mantissa = u & 0x0F;
    const int32_t t = ((mantissa * 8 + 132) << segment) - 132;
    return static_cast<int16_t>((u & 0x80) ? -t : t);
}

int16_t pcm16_from_alaw(uint8_t byte) {
    const int32_t u = byte ^ 0xD5;
    const int32_t segment = (u >> 4) & 7;
    const int32_t mantissa = u & 0x0F;
    const int32_t t = segment == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 264) << (segment - 1);
    return static_cast<int16_t>((u & 0x80) ? -t : t);
}

void decode_mulaw(const unsigned char* in, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = pcm16_to_sample(pcm16_from_mulaw(in[i]));
}

void encode_mulaw(const double* in, std::size_t count, unsigned char* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = mulaw_from_pcm16(sample_to_pcm16(in[i]));
}

void decode_alaw(const unsigned char* in, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = pcm16_to_sample(pcm16_from_alaw(in[i]));
}

void encode_alaw(const double* in, std::size_t count, unsigned char* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = alaw_from_pcm16(sample_to_pcm16(in[i]));
}

}  // namespace sigkit
