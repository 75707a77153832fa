#pragma once
// Microsoft ADPCM, decoding only: the block codec of the WAV layout. Per
// channel a predictor index byte, then per channel the initial delta, the
// second and the first sample (16 bits little-endian each); the codes
// follow, high nibble first, channels in turn.
//
// Units. Each reconstructed 16-bit value s decodes to s / 32768. A
// predictor index past the table is taken as its last entry.
//
// Buffers belong to the caller; nothing is kept or allocated.

#include <cstddef>
#include <cstdint>

namespace sigkit {

/// The most frames a block of `block_align` bytes can hold for `channels`
/// channels, 0 when it cannot even hold the block headers (or either
/// argument is not positive).
int32_t ms_adpcm_block_capacity(int32_t channels, int32_t block_align);

/// The frames whose every code lies within the first `size` bytes of a
/// block of `block_align` bytes (a cut-short last block), at most
/// `frames_per_block`.
int32_t ms_adpcm_frames_in(int32_t channels, int32_t block_align, int32_t frames_per_block, std::size_t size);

/// Decodes the first `frames` frames of the block at `block` (which holds
/// at least the bytes ms_adpcm_frames_in counted for them), interleaved,
/// into channels * frames doubles at `out`, predicting with the
/// `coef_count` (at least 1) coefficient pairs at `coefs`.
void decode_ms_adpcm_block(const unsigned char* block, int32_t channels, int32_t frames, const int16_t (*coefs)[2],
                           int32_t coef_count, double* out);

}  // namespace sigkit
