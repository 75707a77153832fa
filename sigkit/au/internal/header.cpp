#include "sigkit/au/internal/header.hpp"

#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal::au {

namespace {

// 8-bit linear PCM is signed in AU; it goes by pcm_u8, the one 8-bit
// linear encoding, as in AIFF (the same doubles, c / 128).
constexpr EncodingRow encoding_rows[] = {
    {1, SampleEncoding::mulaw, SampleCodec::mulaw, 8},       {2, SampleEncoding::pcm_u8, SampleCodec::pcm_s8, 8},
    {3, SampleEncoding::pcm_s16, SampleCodec::pcm_s16, 16},  {4, SampleEncoding::pcm_s24, SampleCodec::pcm_s24, 24},
    {5, SampleEncoding::pcm_s32, SampleCodec::pcm_s32, 32},  {6, SampleEncoding::float32, SampleCodec::float32, 32},
    {7, SampleEncoding::float64, SampleCodec::float64, 64},  {27, SampleEncoding::alaw, SampleCodec::alaw, 8},
};

}  // namespace

const EncodingRow* row_of_code(uint32_t code) {
    for (const EncodingRow& row : encoding_rows) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

const EncodingRow* row_of_encoding(SampleEncoding encoding) {
    for (const EncodingRow& row : encoding_rows) {
        if (row.encoding == encoding) return &row;
    }
    return nullptr;
}

void write_header(unsigned char out[header_bytes], uint32_t data_offset, uint32_t data_size, uint32_t code,
                  uint32_t sample_rate, uint32_t channel_count) {
    out[0] = '.', out[1] = 's', out[2] = 'n', out[3] = 'd';
    store_be32(out + 4, data_offset);
    store_be32(out + 8, data_size);
    store_be32(out + 12, code);
    store_be32(out + 16, sample_rate);
    store_be32(out + 20, channel_count);
}

}  // namespace sigkit::internal::au
