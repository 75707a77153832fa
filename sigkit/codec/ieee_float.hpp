#pragma once
// IEEE 754 binary32 and binary64 samples, in either byte order.
//
// Units. Decoding gives exactly the stored value, with no clamping:
// infinities and NaNs come through. Encoding float32 stores the nearest
// float (halves to even), beyond the float range the infinity of that sign,
// NaN as a NaN of the same sign; float64 stores the value itself.
//
// Buffers. `in` holds count samples of 4 or 8 bytes, `out` room for count
// results; both belong to the caller, nothing is kept or allocated.

#include <cstddef>

#include "sigkit/codec/byte_order.hpp"

namespace sigkit {

void decode_float32(const unsigned char* in, std::size_t count, ByteOrder order, double* out);
void encode_float32(const double* in, std::size_t count, ByteOrder order, unsigned char* out);

void decode_float64(const unsigned char* in, std::size_t count, ByteOrder order, double* out);
void encode_float64(const double* in, std::size_t count, ByteOrder order, unsigned char* out);

}  // namespace sigkit
