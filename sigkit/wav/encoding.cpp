#include "sigkit/wav/encoding.hpp"

#include <cstring>

#include "sigkit/wav/internal/encoding_table.hpp"

namespace sigkit {

const char* wav_encoding_name(WavEncoding encoding) {
    const internal::EncodingDescriptor* d = internal::describe(encoding);
    return d ? d->name : "unsupported";
}

bool parse_wav_encoding(const char* name, WavEncoding* encoding) {
    if (!name || !encoding) return false;
    for (int e = 0; e < static_cast<int>(WavEncoding::unsupported); ++e) {
        const internal::EncodingDescriptor* d = internal::describe(static_cast<WavEncoding>(e));
        if (d && std::strcmp(name, d->name) == 0) {
            *encoding = d->encoding;
            return true;
        }
    }
    return false;
}

int32_t wav_encoding_bits(WavEncoding encoding) {
    const internal::EncodingDescriptor* d = internal::describe(encoding);
    return d ? d->bits : 0;
}

bool wav_encoding_writable(WavEncoding encoding, int32_t channel_count) {
    const internal::EncodingDescriptor* d = internal::describe(encoding);
    return d && channel_count >= 1 && channel_count <= d->writable_channels;
}

WavEncoding wav_writable_encoding(WavEncoding encoding, int32_t channel_count) {
    return wav_encoding_writable(encoding, channel_count) ? encoding : WavEncoding::pcm_s16;
}

}  // namespace sigkit
