#pragma once
// Triangular (TPDF) dither that depends on nothing but where a sample is.
//
// The noise added to sample `frame` of channel `channel` is a pure function
// of (seed, channel, frame): a counter-based generator, so the same input
// gives the same output for any cut into blocks, any number of threads and
// on every machine. The definition, in 64-bit unsigned arithmetic:
//   key  = seed XOR (channel * 0xD1B54A32D192ED03)
//   r    = mix(key + frame * 0x9E3779B97F4A7C15)
//   mix(z): z ^= z >> 30; z *= 0xBF58476D1CE4E5B9; z ^= z >> 27;
//           z *= 0x94D049BB133111EB; z ^= z >> 31
//   dither = (r >> 32) / 2^32 - (r & 0xFFFFFFFF) / 2^32
// the difference of two uniform values in [0, 1): triangular on (-1, 1),
// mean 0, variance 1/6, in units of the quantiser's step (one LSB). The
// value is exact in a double. Added before rounding to the nearest step, it
// makes the rounding error independent of the signal, with a total error
// power of 1/4 LSB^2 (1/6 from the dither, 1/12 from the rounding).

#include <cstdint>

namespace sigkit {

/// Whether a writer adds this dither before it quantises a sample to a
/// linear PCM encoding (the writers' options: WavWriterOptions,
/// AudioWriteOptions, ...). Off by default everywhere: a copy stays
/// bit-exact.
enum class Dither { none, tpdf };

/// The seed the writers use unless told otherwise.
constexpr uint64_t default_dither_seed = 0x5EED5EED5EED5EEDull;

/// The dither for sample `frame` of channel `channel`, in LSB: in (-1, 1).
inline double tpdf_dither(uint64_t seed, int32_t channel, int64_t frame) {
    uint64_t z = (seed ^ (static_cast<uint64_t>(static_cast<uint32_t>(channel)) * 0xD1B54A32D192ED03ull)) +
                 static_cast<uint64_t>(frame) * 0x9E3779B97F4A7C15ull;
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    constexpr double scale = 1.0 / 4294967296.0;
    return static_cast<double>(z >> 32) * scale - static_cast<double>(z & 0xFFFFFFFFull) * scale;
}

}  // namespace sigkit
