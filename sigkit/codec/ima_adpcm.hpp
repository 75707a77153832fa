#pragma once
// IMA ADPCM: the published step-size and index tables, the one-sample
// encode and decode steps (open to tests, which follow the coder's state
// sample by sample), and the block codec of the WAV layout: per channel a
// 4-byte header (the first sample, 16 bits little-endian, the step index,
// a reserved byte), then groups of four bytes (eight codes) per channel in
// turn, the earlier code in the low four bits.
//
// Units. Each reconstructed 16-bit value s decodes to s / 32768. A step
// index above 88 in a header is taken as 88.
//
// Buffers belong to the caller; nothing is kept or allocated.

#include <cstddef>
#include <cstdint>

namespace sigkit {

constexpr int32_t ima_max_step_index = 88;

/// Step size for each step index 0 .. 88.
inline constexpr int32_t ima_step_table[ima_max_step_index + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

/// Step index change for each 4-bit code, sign bit included.
inline constexpr int32_t ima_index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                -1, -1, -1, -1, 2, 4, 6, 8};

/// The coder's state: the reconstructed sample (always within -32768 ..
/// 32767 after an update) and the step index (always within 0 .. 88).
struct ImaState {
    int32_t predictor;
    int32_t step_index;
};

/// Applies one 4-bit code: moves the predictor by step/8 plus the parts of
/// the step that the code selects (bit 3 is the sign), clamps it to 16 bits,
/// then moves the step index by the index table and clamps it to 0 .. 88.
inline void ima_decode(ImaState* state, uint32_t code) {
    const int32_t step = ima_step_table[state->step_index];
    int32_t delta = step >> 3;
    if (code & 1) delta += step >> 2;
    if (code & 2) delta += step >> 1;
    if (code & 4) delta += step;
    int32_t predictor = (code & 8) ? state->predictor - delta : state->predictor + delta;
    if (predictor > 32767) predictor = 32767;
    if (predictor < -32768) predictor = -32768;
    state->predictor = predictor;
    int32_t index = state->step_index + ima_index_table[code & 15];
    if (index < 0) index = 0;
    if (index > ima_max_step_index) index = ima_max_step_index;
    state->step_index = index;
}

/// Codes the 16-bit value s against the state with successive comparisons
/// (each remainder equal to its threshold sets the bit), updates the state
/// exactly as ima_decode does, and returns the 4-bit code.
inline uint32_t ima_encode(ImaState* state, int32_t s) {
    const int32_t step = ima_step_table[state->step_index];
    int32_t d = s - state->predictor;
    uint32_t code = 0;
    if (d < 0) {
        code = 8;
        d = -d;
    }
    if (d >= step) {
        code |= 4;
        d -= step;
    }
    if (d >= step >> 1) {
        code |= 2;
        d -= step >> 1;
    }
    if (d >= step >> 2) code |= 1;
    ima_decode(state, code);
    return code;
}

/// The most frames a block of `block_align` bytes can hold for `channels`
/// channels, 0 when it cannot even hold the block headers (or either
/// argument is not positive).
int32_t ima_adpcm_block_capacity(int32_t channels, int32_t block_align);

/// The frames whose every code lies within the first `size` bytes of a
/// block of `block_align` bytes (a cut-short last block), at most
/// `frames_per_block`.
int32_t ima_adpcm_frames_in(int32_t channels, int32_t block_align, int32_t frames_per_block, std::size_t size);

/// Decodes the first `frames` frames of the block at `block` (which holds
/// at least the bytes ima_adpcm_frames_in counted for them), interleaved,
/// into channels * frames doubles at `out`.
void decode_ima_adpcm_block(const unsigned char* block, int32_t channels, int32_t frames, double* out);

/// The mono block of the classic IMA ADPCM files: 256 bytes, 505 frames.
constexpr int32_t ima_mono_block_bytes = 256;
constexpr int32_t ima_mono_block_frames = (ima_mono_block_bytes - 4) * 2 + 1;  // 505

/// Encodes the 505 samples at `x` as one 256-byte mono block: the header
/// carries the first sample quantised (sample_to_pcm16) and the step index
/// that `state` holds (the index runs on from block to block).
void encode_ima_mono_block(ImaState* state, const double* x, unsigned char* block);

/// Decodes up to `samples` samples of a mono block laid out as above, from
/// the `size` bytes at `block`, to stop where the bytes end. Returns the
/// number decoded and stores them in `out` when it is not null.
int64_t decode_ima_mono(const unsigned char* block, std::size_t size, int64_t samples, double* out);

}  // namespace sigkit
