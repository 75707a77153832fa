// TEMPORARY until the shared codecs land.
#include "sigkit/aiff/internal/samples.hpp"
#include <cmath>
#include <cstdint>
#include <cstring>
namespace sigkit::internal::aiff {
// Converts samples between packed bytes and doubles, one at a time, with the same scale in both
// directions. Each sample passes through a 64-bit integer, where byte order is settled, so the
// numeric steps are the same for either order. Linear PCM is a signed code with full scale 2^(8 *
// bytes - 1).
void decode_samples(WavEncoding encoding, bool little_endian, const unsigned char* in, std::size_t count, double* out) {
    int bytes = encoding == WavEncoding::pcm_u8 ? 1 : encoding == WavEncoding::pcm_s16 ? 2 : encoding == WavEncoding::pcm_s24 ? 3 : 4;
    if (encoding == WavEncoding::float64) bytes = 8;
    for (std::size_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        for (int b = 0; b < bytes; ++b) v = (v << 8) | in[i * bytes + (little_endian ? bytes - 1 - b : b)];
        if (encoding == WavEncoding::float32) { uint32_t u = static_cast<uint32_t>(v); float f; std::memcpy(&f, &u, 4); out[i] = f; continue; }
        if (encoding == WavEncoding::float64) { double d; std::memcpy(&d, &v, 8); out[i] = d; continue; }
        // Shifts the sample's top bit to bit 63 and back so that the sign fills the upper bits:
        // 24-bit 0xFFFFFE becomes -2.
        int64_t s = static_cast<int64_t>(v << (64 - 8 * bytes)) >> (64 - 8 * bytes);
        out[i] = static_cast<double>(s) / static_cast<double>(int64_t{1} << (8 * bytes - 1));
    }
}
void encode_samples(WavEncoding encoding, bool little_endian, const double* in, std::size_t count, unsigned char* out) {
    int bytes = encoding == WavEncoding::pcm_u8 ? 1 : encoding == WavEncoding::pcm_s16 ? 2 : encoding == WavEncoding::pcm_s24 ? 3 : 4;
    if (encoding == WavEncoding::float64) bytes = 8;
    for (std::size_t i = 0; i < count; ++i) {
        uint64_t v;
        if (encoding == WavEncoding::float32) { float f = static_cast<float>(in[i]); uint32_t u; std::memcpy(&u, &f, 4); v = u; }
        else if (encoding == WavEncoding::float64) { std::memcpy(&v, &in[i], 8); }
        else {
            double levels = std::ldexp(1.0, 8 * bytes);
            double x = (in[i] + 1.0) * 0.5 * levels;
            // The negated test also catches NaN, which fails the comparison, and gives it the
            // lowest code.
            if (x > levels - 1) x = levels - 1; else if (!(x >= 0.0)) x = 0.0;
            // x is not negative here, so truncating x + 0.5 rounds halves up. For 16 bits, 0.5
            // gives 49152, and less 32768 that is 16384.
            v = static_cast<uint64_t>(static_cast<int64_t>(x + 0.5) - static_cast<int64_t>(levels / 2));
        }
        for (int b = 0; b < bytes; ++b) out[i * bytes + (little_endian ? b : bytes - 1 - b)] = static_cast<unsigned char>(v >> (8 * b));
    }
}
}
