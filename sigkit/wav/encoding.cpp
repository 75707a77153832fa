#include "sigkit/wav/encoding.hpp"

#include "sigkit/wav/internal/encoding_table.hpp"

namespace sigkit {

int32_t wav_encoding_bits(SampleEncoding encoding) {
    const internal::EncodingDescriptor* d = internal::describe(encoding);
    return d ? d->bits : 0;
}

bool wav_encoding_writable(SampleEncoding encoding, int32_t channel_count) {
    const internal::EncodingDescriptor* d = internal::describe(encoding);
    return d && channel_count >= 1 && channel_count <= d->writable_channels;
}

SampleEncoding wav_writable_encoding(SampleEncoding encoding, int32_t channel_count) {
    return wav_encoding_writable(encoding, channel_count) ? encoding : SampleEncoding::pcm_s16;
}

}  // namespace sigkit
