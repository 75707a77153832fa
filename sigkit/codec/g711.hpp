#pragma once
// G.711 mu-law and A-law: one 8-bit codeword a sample, no byte order.
//
// Units. A codeword expands to a 16-bit value t, decoded as t / 32768:
// mu-law lies within +-32124 (0xFF and 0x7F both give 0), A-law within
// +-32256 and is never 0 (0xD5 gives 8, 0x55 gives -8). Encoding takes
// s = sample_to_pcm16(x) (sigkit/codec/sample_conversion.hpp) and
// compresses it; magnitudes are taken as -s, so the codeword of -s is that
// of s with bit 7 cleared. 0.0 gives 0xFF (mu-law) and 0xD5 (A-law); +1.0
// and above give 0x80 and 0xAA; -1.0 and below, and NaN, 0x00 and 0x2A.
//
// Buffers. `in` holds count codewords or doubles, `out` room for count
// results; both belong to the caller, nothing is kept or allocated.

#include <cstddef>
#include <cstdint>

namespace sigkit {

/// Codewords from and to the signed 16-bit values.
uint8_t mulaw_from_pcm16(int16_t s);
uint8_t alaw_from_pcm16(int16_t s);
int16_t pcm16_from_mulaw(uint8_t codeword);
int16_t pcm16_from_alaw(uint8_t codeword);

void decode_mulaw(const unsigned char* in, std::size_t count, double* out);
void encode_mulaw(const double* in, std::size_t count, unsigned char* out);

void decode_alaw(const unsigned char* in, std::size_t count, double* out);
void encode_alaw(const double* in, std::size_t count, unsigned char* out);

}  // namespace sigkit
