#pragma once
// AIFF's samples to and from doubles, through the shared sample codecs:
// the encoding's codec in the file's byte order.

#include <cstddef>

#include "sigkit/wav/encoding.hpp"

namespace sigkit::internal::aiff {

/// Decodes `count` samples of `encoding` (linear PCM in `little_endian`
/// byte order, otherwise big-endian) from the bytes at `in`.
void decode_samples(WavEncoding encoding, bool little_endian, const unsigned char* in, std::size_t count,
                    double* out);

/// Encodes `count` doubles the same way.
void encode_samples(WavEncoding encoding, bool little_endian, const double* in, std::size_t count,
                    unsigned char* out);

}  // namespace sigkit::internal::aiff
