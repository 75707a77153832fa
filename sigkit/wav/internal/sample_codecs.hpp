#pragma once
// Decoding and encoding of sample data, one place per encoding, as block
// codecs over byte spans: every reader and writer of the library (the
// per-encoding ones, read_wav / write_wav and the streaming interface)
// converts its samples here.
//
// Linear PCM and float: an integer code c of an n-bit format decodes to
// c / 2^(n-1), exactly (8-bit: (u - 128) / 128); floats decode to exactly
// the stored value. Encoding quantises as sample_to_pcm16 does, with 2^n
// levels: v = (x + 1) / 2 * 2^n, clamped to 2^n - 1 above and to 0 below
// (NaN too), rounded with halves going up, minus 2^(n-1); float32 is the
// nearest float (beyond the float range: the infinity of that sign),
// float64 the value itself.
//
// G.711 and IMA ADPCM: the laws and the coder as the mono G.711 and IMA
// ADPCM files have always used them (see sigkit/wav/g711.hpp and
// ima_adpcm.hpp). MS ADPCM: the published decoder.

#include <cstddef>
#include <cstdint>

#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/internal/ima_adpcm_codec.hpp"

namespace sigkit::internal {

/// G.711 codewords from and to the signed 16-bit values of the 16-bit PCM
/// writers (the codeword of -s is that of s with bit 7 cleared).
uint8_t mulaw_from_pcm16(int16_t s);
uint8_t alaw_from_pcm16(int16_t s);
int16_t pcm16_from_mulaw(uint8_t codeword);
int16_t pcm16_from_alaw(uint8_t codeword);

/// Bytes one sample takes for the per-sample encodings (pcm_*, float*,
/// mulaw, alaw); 0 for the ADPCM encodings and `unsupported`.
int32_t sample_bytes(WavEncoding encoding);

/// Decodes `count` samples of a per-sample encoding from the
/// count * sample_bytes(encoding) bytes at `in`.
void decode_samples(WavEncoding encoding, const unsigned char* in, std::size_t count, double* out);

/// The plain loop of 24-bit decoding, kept for the tests to compare the
/// vector path with (decode_samples takes four samples at a time with
/// SSSE3 where the CPU has it, and gives the same doubles).
void decode_s24_plain(const unsigned char* in, std::size_t count, double* out);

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

/// IMA ADPCM, one channel: the block header of 4 bytes (first sample, step
/// index, reserved byte) and then two codes a byte, the earlier sample in
/// the low four bits.
constexpr int32_t ima_mono_block_bytes = 256;
constexpr int32_t ima_mono_block_frames = (ima_mono_block_bytes - 4) * 2 + 1;  // 505

/// Encodes the 505 samples at `x` as one 256-byte mono block: the header
/// carries the first sample quantised and the step index that `state` holds
/// (the index runs on from block to block).
void encode_ima_mono_block(ImaState* state, const double* x, unsigned char* block);

/// Decodes up to `samples` samples of a mono IMA ADPCM block laid out as
/// the mono block above, from the `size` bytes at `block` (a header of 4
/// bytes, then two codes a byte), to stop where the bytes end. Returns the
/// number decoded and stores them (as s / 32768) in `out` when it is not
/// null. A step index above 88 is taken as 88.
int64_t decode_ima_mono(const unsigned char* block, std::size_t size, int64_t samples, double* out);

}  // namespace sigkit::internal
