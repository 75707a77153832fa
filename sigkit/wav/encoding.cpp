#include "sigkit/wav/encoding.hpp"

#include <cstring>

namespace sigkit {

namespace {

struct EncodingName {
    WavEncoding encoding;
    const char* name;
    int32_t bits;
};

constexpr EncodingName names[] = {
    {WavEncoding::pcm_u8, "pcm_u8", 8},     {WavEncoding::pcm_s16, "pcm_s16", 16},
    {WavEncoding::pcm_s24, "pcm_s24", 24},  {WavEncoding::pcm_s32, "pcm_s32", 32},
    {WavEncoding::float32, "float32", 32},  {WavEncoding::float64, "float64", 64},
    {WavEncoding::mulaw, "mulaw", 8},       {WavEncoding::alaw, "alaw", 8},
    {WavEncoding::ima_adpcm, "ima_adpcm", 4}, {WavEncoding::ms_adpcm, "ms_adpcm", 4},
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

}  // namespace sigkit
