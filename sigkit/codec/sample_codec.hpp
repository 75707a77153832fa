#pragma once
// The per-sample codecs by name: one value per codec that takes a fixed
// number of bytes a sample, and one call each way, so that a format's
// table can name the codec of each of its encodings and its readers and
// writers convert through these two calls.

#include <cstddef>
#include <cstdint>

#include "sigkit/codec/byte_order.hpp"

namespace sigkit {

/// A per-sample codec (sigkit/codec/linear_pcm.hpp, ieee_float.hpp,
/// g711.hpp say what each does).
enum class SampleCodec {
    pcm_u8,   ///< 8-bit unsigned integer
    pcm_s8,   ///< 8-bit signed integer
    pcm_s16,  ///< 16-bit signed integer
    pcm_s24,  ///< 24-bit signed integer, 3 bytes
    pcm_s32,  ///< 32-bit signed integer
    float32,  ///< IEEE binary32
    float64,  ///< IEEE binary64
    mulaw,    ///< G.711 mu-law
    alaw,     ///< G.711 A-law
};

/// Bytes one sample takes: 1, 1, 2, 3, 4, 4, 8, 1, 1; 0 for a value
/// outside the enumeration.
int32_t sample_codec_bytes(SampleCodec codec);

/// Decodes `count` samples from the count * sample_codec_bytes(codec)
/// bytes at `in` into `out` (`order` matters only for the multi-byte
/// codecs). A value outside the enumeration writes nothing.
void decode_samples(SampleCodec codec, ByteOrder order, const unsigned char* in, std::size_t count, double* out);

/// Encodes `count` doubles into count * sample_codec_bytes(codec) bytes.
void encode_samples(SampleCodec codec, ByteOrder order, const double* in, std::size_t count, unsigned char* out);

}  // namespace sigkit
