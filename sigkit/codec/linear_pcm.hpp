#pragma once
// Integer linear PCM: 8-bit unsigned and signed, 16-, 24- and 32-bit signed
// (two's complement), packed without padding, in either byte order.
//
// Units. An n-bit code c decodes to c / 2^(n-1) exactly, in -1 .. 1 - 2^(1-n)
// (unsigned 8-bit: (u - 128) / 128). Encoding quantises by the rule of
// quantize_unsigned (sigkit/codec/sample_conversion.hpp) with 2^n levels:
// v = (x + 1) / 2 * 2^n, clamped to 2^n - 1 above and to 0 below (NaN too),
// rounded with halves going up, minus 2^(n-1) for the signed formats.
//
// Buffers. `in` holds count samples of the format's width (1, 1, 2, 3 or 4
// bytes), `out` room for count results; both belong to the caller, nothing
// is kept or allocated, and any count (0 included) is valid. The 24-bit
// decoder takes four samples at a time with SSSE3 where the CPU has it and
// gives exactly the doubles of its plain loop; it never reads past the
// count's bytes.

#include <cstddef>

#include "sigkit/codec/byte_order.hpp"

namespace sigkit {

void decode_pcm_u8(const unsigned char* in, std::size_t count, double* out);
void encode_pcm_u8(const double* in, std::size_t count, unsigned char* out);

void decode_pcm_s8(const unsigned char* in, std::size_t count, double* out);
void encode_pcm_s8(const double* in, std::size_t count, unsigned char* out);

void decode_pcm_s16(const unsigned char* in, std::size_t count, ByteOrder order, double* out);
void encode_pcm_s16(const double* in, std::size_t count, ByteOrder order, unsigned char* out);

void decode_pcm_s24(const unsigned char* in, std::size_t count, ByteOrder order, double* out);
void encode_pcm_s24(const double* in, std::size_t count, ByteOrder order, unsigned char* out);

void decode_pcm_s32(const unsigned char* in, std::size_t count, ByteOrder order, double* out);
void encode_pcm_s32(const double* in, std::size_t count, ByteOrder order, unsigned char* out);

}  // namespace sigkit
