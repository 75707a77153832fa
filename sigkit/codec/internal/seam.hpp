#pragma once
// The codec part's seam for the tests and benchmarks: the plain loops that
// the vector paths are checked against. Not installed.

#include <cstddef>

#include "sigkit/codec/byte_order.hpp"

namespace sigkit::internal {

/// The plain loop of 24-bit decoding (decode_pcm_s24 takes four samples at
/// a time with SSSE3 where the CPU has it, and gives the same doubles).
void decode_s24_plain(const unsigned char* in, std::size_t count, ByteOrder order, double* out);

}  // namespace sigkit::internal
