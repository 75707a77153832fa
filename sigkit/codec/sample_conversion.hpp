#pragma once
// Conversions between in-memory doubles and the 8- and 16-bit integer
// samples of files: the rules every codec's quantisation and expansion
// follow (sigkit/codec/).

#include <cstdint>

namespace sigkit {

/// Maps x in -1 .. +1 onto the codes 0 .. levels - 1 (levels is 256 or
/// 65536): v = (x + 1) * 0.5 * levels, clamped to levels - 1 above and to 0
/// below (NaN gives 0), then rounded with halves going up.
/// So -1 gives 0, 0 gives levels / 2, and +1 and anything larger give the top
/// code. `levels` must lie in 1 .. 2^31 - 1.
int32_t quantize_unsigned(double x, int32_t levels);

/// The signed 16-bit value that the 16-bit writers store for x:
/// quantize_unsigned(x, 65536) - 32768, in -32768 .. 32767.
int16_t sample_to_pcm16(double x);

/// s / 32768, exact: -32768 gives -1.0, 32767 gives 32767/32768.
double pcm16_to_sample(int16_t s);

/// (u - 128) / 128, exact: byte 0 gives -1.0, 128 gives 0, 255 gives 127/128.
double pcm8_to_sample(uint8_t u);

}  // namespace sigkit
