#pragma once
// The IMA ADPCM sample coder: the published step-size and index tables and
// the one-sample encode and decode steps, shared by the WAV reader and
// writer (and open to tests, which follow the coder's state sample by
// sample).

#include <cstdint>

namespace sigkit::internal {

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

}  // namespace sigkit::internal
