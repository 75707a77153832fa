#include "sigkit/wav/internal/sample_codecs.hpp"

namespace sigkit::internal {

namespace {

/// The codec of a per-sample encoding; false for the others.
bool codec_of(WavEncoding encoding, SampleCodec* codec) {
    switch (encoding) {
        case WavEncoding::pcm_u8: *codec = SampleCodec::pcm_u8; return true;
        case WavEncoding::pcm_s16: *codec = SampleCodec::pcm_s16; return true;
        case WavEncoding::pcm_s24: *codec = SampleCodec::pcm_s24; return true;
        case WavEncoding::pcm_s32: *codec = SampleCodec::pcm_s32; return true;
        case WavEncoding::float32: *codec = SampleCodec::float32; return true;
        case WavEncoding::float64: *codec = SampleCodec::float64; return true;
        case WavEncoding::mulaw: *codec = SampleCodec::mulaw; return true;
        case WavEncoding::alaw: *codec = SampleCodec::alaw; return true;
        default: return false;
    }
}

}  // namespace

int32_t sample_bytes(WavEncoding encoding) {
    SampleCodec codec;
    return codec_of(encoding, &codec) ? sample_codec_bytes(codec) : 0;
}

void decode_samples(WavEncoding encoding, const unsigned char* in, std::size_t count, double* out) {
    SampleCodec codec;
    if (codec_of(encoding, &codec)) sigkit::decode_samples(codec, ByteOrder::little, in, count, out);
}

void encode_samples(WavEncoding encoding, const double* in, std::size_t count, unsigned char* out) {
    SampleCodec codec;
    if (codec_of(encoding, &codec)) sigkit::encode_samples(codec, ByteOrder::little, in, count, out);
}

int32_t adpcm_block_capacity(WavEncoding encoding, int32_t channels, int32_t block_align) {
    if (encoding == WavEncoding::ima_adpcm) return ima_adpcm_block_capacity(channels, block_align);
    if (encoding == WavEncoding::ms_adpcm) return ms_adpcm_block_capacity(channels, block_align);
    return 0;
}

int32_t adpcm_frames_in(const AdpcmBlocks& b, std::size_t size) {
    if (b.encoding == WavEncoding::ima_adpcm) {
        return ima_adpcm_frames_in(b.channels, b.block_align, b.frames_per_block, size);
    }
    return ms_adpcm_frames_in(b.channels, b.block_align, b.frames_per_block, size);
}

void decode_adpcm_block(const AdpcmBlocks& b, const unsigned char* block, std::size_t, int32_t frames, double* out) {
    if (b.encoding == WavEncoding::ima_adpcm) {
        decode_ima_adpcm_block(block, b.channels, frames, out);
    } else {
        decode_ms_adpcm_block(block, b.channels, frames, b.coefs, b.coef_count, out);
    }
}

}  // namespace sigkit::internal
