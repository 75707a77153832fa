#pragma once
// What the FLAC reader and writer share: the encoding name of a sample
// width, and the widths the writer takes.

#include <cstdint>

#include "sigkit/wav/encoding.hpp"

namespace sigkit::internal {

/// The encoding an n-bit FLAC stream is described by: pcm_u8 up to 8 bits,
/// pcm_s16 up to 16, pcm_s24 up to 24, pcm_s32 above.
inline SampleEncoding flac_encoding_of_bits(int32_t bits) {
    if (bits <= 8) return SampleEncoding::pcm_u8;
    if (bits <= 16) return SampleEncoding::pcm_s16;
    if (bits <= 24) return SampleEncoding::pcm_s24;
    return SampleEncoding::pcm_s32;
}

/// The width the FLAC writer writes an encoding in; 0 for one it does not
/// write.
inline int32_t flac_bits_of_encoding(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::pcm_u8: return 8;
        case SampleEncoding::pcm_s16: return 16;
        case SampleEncoding::pcm_s24: return 24;
        case SampleEncoding::pcm_s32: return 32;
        default: return 0;
    }
}

}  // namespace sigkit::internal
