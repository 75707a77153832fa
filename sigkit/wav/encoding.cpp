#include "sigkit/wav/encoding.hpp"

#include <cstring>

namespace sigkit {

namespace {

struct EncodingName {
    WavEncoding encoding;
    const char* name;
    int32_t bits;
    int32_t writable_channels;  ///< the most channels the writers take
};

constexpr EncodingName names[] = {
    {WavEncoding::pcm_u8, "pcm_u8", 8, 65535},       {WavEncoding::pcm_s16, "pcm_s16", 16, 65535},
    {WavEncoding::pcm_s24, "pcm_s24", 24, 65535},    {WavEncoding::pcm_s32, "pcm_s32", 32, 65535},
    {WavEncoding::float32, "float32", 32, 65535},    {WavEncoding::float64, "float64", 64, 65535},
    {WavEncoding::mulaw, "mulaw", 8, 65535},         {WavEncoding::alaw, "alaw", 8, 65535},
    {WavEncoding::ima_adpcm, "ima_adpcm", 4, 1},     {WavEncoding::ms_adpcm, "ms_adpcm", 4, 0},
};

}  // namespace

const char* wav_encoding_name(WavEncoding encoding) {
    for (const EncodingName& n : names) {
        if (n.encoding == encoding) return n.name;
    }
    return "unsupported";
}

bool parse_wav_encoding(const char* name, WavEncoding* encoding) {
    if (!name || !encoding) return false;
    for (const EncodingName& n : names) {
        if (std::strcmp(name, n.name) == 0) {
            *encoding = n.encoding;
            return true;
        }
    }
    return false;
}

int32_t wav_encoding_bits(WavEncoding encoding) {
    for (const EncodingName& n : names) {
        if (n.encoding == encoding) return n.bits;
    }
    return 0;
}

bool wav_encoding_writable(WavEncoding encoding, int32_t channel_count) {
    for (const EncodingName& n : names) {
        if (n.encoding == encoding) return channel_count >= 1 && channel_count <= n.writable_channels;
    }
    return false;
}

WavEncoding wav_writable_encoding(WavEncoding encoding, int32_t channel_count) {
    return wav_encoding_writable(encoding, channel_count) ? encoding : WavEncoding::pcm_s16;
}

}  // namespace sigkit
