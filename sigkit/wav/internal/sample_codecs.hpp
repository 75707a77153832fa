#pragma once
// The WAV encodings bound to their codecs (sigkit/codec/): every reader and
// writer of the part converts its samples through these calls, which take
// the codec of the encoding in the little-endian order of RIFF files.

#include <cstddef>
#include <cstdint>

#include "sigkit/codec/g711.hpp"
#include "sigkit/codec/ima_adpcm.hpp"
#include "sigkit/codec/ms_adpcm.hpp"
#include "sigkit/codec/sample_codec.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit::internal {

/// Bytes one sample takes for the per-sample encodings (pcm_*, float*,
/// mulaw, alaw); 0 for the ADPCM encodings and `unsupported`.
int32_t sample_bytes(WavEncoding encoding);

/// Decodes `count` samples of a per-sample encoding from the
/// count * sample_bytes(encoding) bytes at `in`.
void decode_samples(WavEncoding encoding, const unsigned char* in, std::size_t count, double* out);

/// Encodes `count` doubles into count * sample_bytes(encoding) bytes.
void encode_samples(WavEncoding encoding, const double* in, std::size_t count, unsigned char* out);

/// An ADPCM block layout: the frames a block of `block_align` bytes holds
/// and the coefficients (MS ADPCM) its blocks choose from.
struct AdpcmBlocks {
    WavEncoding encoding;  ///< ima_adpcm or ms_adpcm
    int32_t channels;
    int32_t block_align;
    int32_t frames_per_block;
    int32_t coef_count;              ///< MS ADPCM
    const int16_t (*coefs)[2];       ///< MS ADPCM: coef_count pairs
};

/// The most frames a block of `block_align` bytes can hold for `channels`
/// channels, 0 when it cannot even hold the block headers.
int32_t adpcm_block_capacity(WavEncoding encoding, int32_t channels, int32_t block_align);

/// The frames whose every code lies within the first `size` bytes of a
/// block (a cut-short last block), at most frames_per_block.
int32_t adpcm_frames_in(const AdpcmBlocks& layout, std::size_t size);

/// Decodes the first `frames` frames (at most adpcm_frames_in(size)) of
/// the block at `block`, interleaved, into `out`.
void decode_adpcm_block(const AdpcmBlocks& layout, const unsigned char* block, std::size_t size, int32_t frames,
                        double* out);

}  // namespace sigkit::internal
