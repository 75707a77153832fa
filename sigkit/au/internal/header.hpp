#pragma once
// The AU header: its six big-endian words and the table of encodings.

#include <cstddef>
#include <cstdint>

#include "sigkit/codec/sample_codec.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit::internal::au {

/// Bytes of the fixed header, and the size word's "unknown".
constexpr std::size_t header_bytes = 24;
constexpr uint32_t unknown_size = 0xFFFFFFFF;

/// One encoding an AU file stores and sigkit decodes and encodes.
struct EncodingRow {
    uint32_t code;
    SampleEncoding encoding;
    SampleCodec codec;
    int32_t bits;
};

/// The row of a stored code, or of an encoding; null when there is none.
const EncodingRow* row_of_code(uint32_t code);
const EncodingRow* row_of_encoding(SampleEncoding encoding);

/// The fixed header for these fields.
void write_header(unsigned char out[header_bytes], uint32_t data_offset, uint32_t data_size, uint32_t code,
                  uint32_t sample_rate, uint32_t channel_count);

}  // namespace sigkit::internal::au
