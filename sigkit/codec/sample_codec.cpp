#include "sigkit/codec/sample_codec.hpp"

#include "sigkit/codec/g711.hpp"
#include "sigkit/codec/ieee_float.hpp"
#include "sigkit/codec/linear_pcm.hpp"

namespace sigkit {

int32_t sample_codec_bytes(SampleCodec codec) {
    switch (codec) {
        case SampleCodec::pcm_u8:
        case SampleCodec::pcm_s8:
        case SampleCodec::mulaw:
        case SampleCodec::alaw: return 1;
        case SampleCodec::pcm_s16: return 2;
        case SampleCodec::pcm_s24: return 3;
        case SampleCodec::pcm_s32:
        case SampleCodec::float32: return 4;
        case SampleCodec::float64: return 8;
    }
    return 0;
}

void decode_samples(SampleCodec codec, ByteOrder order, const unsigned char* in, std::size_t count, double* out) {
    switch (codec) {
        case SampleCodec::pcm_u8: decode_pcm_u8(in, count, out); break;
        case SampleCodec::pcm_s8: decode_pcm_s8(in, count, out); break;
        case SampleCodec::pcm_s16: decode_pcm_s16(in, count, order, out); break;
        case SampleCodec::pcm_s24: decode_pcm_s24(in, count, order, out); break;
        case SampleCodec::pcm_s32: decode_pcm_s32(in, count, order, out); break;
        case SampleCodec::float32: decode_float32(in, count, order, out); break;
        case SampleCodec::float64: decode_float64(in, count, order, out); break;
        case SampleCodec::mulaw: decode_mulaw(in, count, out); break;
        case SampleCodec::alaw: decode_alaw(in, count, out); break;
    }
}

void encode_samples(SampleCodec codec, ByteOrder order, const double* in, std::size_t count, unsigned char* out) {
    switch (codec) {
        case SampleCodec::pcm_u8: encode_pcm_u8(in, count, out); break;
        case SampleCodec::pcm_s8: encode_pcm_s8(in, count, out); break;
        case SampleCodec::pcm_s16: encode_pcm_s16(in, count, order, out); break;
        case SampleCodec::pcm_s24: encode_pcm_s24(in, count, order, out); break;
        case SampleCodec::pcm_s32: encode_pcm_s32(in, count, order, out); break;
        case SampleCodec::float32: encode_float32(in, count, order, out); break;
        case SampleCodec::float64: encode_float64(in, count, order, out); break;
        case SampleCodec::mulaw: encode_mulaw(in, count, out); break;
        case SampleCodec::alaw: encode_alaw(in, count, out); break;
    }
}

}  // namespace sigkit
