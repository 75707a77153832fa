#pragma once
// Every WAV encoding described once: its format tag (and with it the
// sub-format GUID of the EXTENSIBLE form), the bits and bytes of a sample,
// how its block size and byte rate are formed, the form of its "fmt "
// chunk, whether it has "fact", the channel counts the writers write, and
// its codec (sigkit/codec/). The readers, the writers, probe_wav and
// sigkit/wav/encoding.hpp all take their facts from this table.

#include <cstddef>
#include <cstdint>

#include "sigkit/codec/sample_codec.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit::internal {

/// The forms of "fmt " that the writers write.
enum class FormatForm {
    pcm,         ///< 16 bytes: WAVEFORMAT with wBitsPerSample
    ex,          ///< 18 bytes: WAVEFORMATEX with cbSize 0
    adpcm,       ///< 20 bytes: cbSize 2 and wSamplesPerBlock
    extensible,  ///< 40 bytes: WAVE_FORMAT_EXTENSIBLE with the sub-format GUID
};

/// How a "fmt " chunk with an encoding's tag is told to be that encoding.
enum class WidthRule {
    bytes,  ///< by the bytes a sample takes: (wBitsPerSample + 7) / 8 (linear PCM)
    bits,   ///< by wBitsPerSample exactly (floats)
    any,    ///< by the tag alone
};

struct AdpcmBlocks;

/// The block codec of an ADPCM encoding.
struct BlockCodec {
    /// The most frames a block holds, 0 when it cannot hold its headers.
    int32_t (*capacity)(int32_t channels, int32_t block_align);
    /// The frames whose codes lie within the first `size` bytes of a block.
    int32_t (*frames_in)(int32_t channels, int32_t block_align, int32_t frames_per_block, std::size_t size);
    /// Decodes the first `frames` frames of a block, interleaved.
    void (*decode)(const AdpcmBlocks& layout, const unsigned char* block, int32_t frames, double* out);
    bool needs_coefs;  ///< the blocks choose from the "fmt " chunk's coefficient pairs
};

struct EncodingDescriptor {
    SampleEncoding encoding;
    uint16_t format_tag;        ///< the tag, and the first two bytes of the sub-format GUID
    int32_t bits;               ///< wBitsPerSample as the writers write it
    WidthRule match;            ///< how a reader tells it among the tag's encodings
    int32_t sample_bytes;       ///< bytes a sample of the per-sample encodings; 0 for block codecs
    SampleCodec codec;          ///< the per-sample codec (sample_bytes > 0), little-endian
    const BlockCodec* blocks;   ///< the block codec (ADPCM); null for the per-sample ones
    int32_t written_block_bytes;   ///< the writers' nBlockAlign for a block codec; 0: channels * sample_bytes
    int32_t written_block_frames;  ///< the frames of the writers' blocks (wSamplesPerBlock); 0: one
    FormatForm form;            ///< the "fmt " form in one or two channels up to 16 bits (EXTENSIBLE beyond)
    FormatForm w64_form;        ///< the form in Wave64, in any channel count: never EXTENSIBLE, which
                                ///< libsndfile does not resolve there (it takes such floats for integers)
    bool has_fact;              ///< the writers write a "fact" chunk
    int32_t writable_channels;  ///< the most channels the writers take (0: not written)
    double clamp_levels;        ///< the codes whose range the writer clamps to (2^16 for the 16-bit based); 0: none
    bool dithered;              ///< linear PCM: the writer's TPDF dither applies
};

/// The row of `encoding`; null for `unsupported` and values outside the
/// enumeration.
const EncodingDescriptor* describe(SampleEncoding encoding);

/// The encoding a "fmt " chunk's resolved tag and wBitsPerSample give:
/// `unsupported` when no row matches.
SampleEncoding encoding_for(uint16_t sub_format_tag, uint16_t bits_per_sample);

/// The block size (nBlockAlign) the writers write: the table's block for a
/// block codec, else a frame, channels * sample_bytes.
inline int64_t written_block_align(const EncodingDescriptor& d, int32_t channels) {
    return d.written_block_bytes != 0 ? d.written_block_bytes : int64_t{channels} * d.sample_bytes;
}

/// The byte rate (nAvgBytesPerSec) the writers write: the bytes of a
/// second's blocks, rounded down.
inline int64_t written_byte_rate(const EncodingDescriptor& d, int32_t channels, int32_t sample_rate) {
    return d.written_block_bytes != 0 ? int64_t{d.written_block_bytes} * sample_rate / d.written_block_frames
                                      : written_block_align(d, channels) * sample_rate;
}

/// An ADPCM block layout: the frames a block of `block_align` bytes holds
/// and the coefficients (MS ADPCM) its blocks choose from.
struct AdpcmBlocks {
    const BlockCodec* codec;
    int32_t channels;
    int32_t block_align;
    int32_t frames_per_block;
    int32_t coef_count;         ///< MS ADPCM
    const int16_t (*coefs)[2];  ///< MS ADPCM: coef_count pairs
};

/// The frames whose every code lies within the first `size` bytes of a
/// block (a cut-short last block), at most frames_per_block.
inline int32_t adpcm_frames_in(const AdpcmBlocks& b, std::size_t size) {
    return b.codec->frames_in(b.channels, b.block_align, b.frames_per_block, size);
}

/// Bytes one sample takes for the per-sample encodings; 0 for the ADPCM
/// encodings and `unsupported`.
int32_t sample_bytes(SampleEncoding encoding);

/// Decodes `count` samples of a per-sample encoding from the
/// count * sample_bytes(encoding) bytes at `in`.
void decode_samples(SampleEncoding encoding, const unsigned char* in, std::size_t count, double* out);

/// Encodes `count` doubles into count * sample_bytes(encoding) bytes.
void encode_samples(SampleEncoding encoding, const double* in, std::size_t count, unsigned char* out);

}  // namespace sigkit::internal
