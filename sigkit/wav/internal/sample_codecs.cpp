#include "sigkit/wav/internal/sample_codecs.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SIGKIT_SSSE3_S24 1
#endif

#include "sigkit/core/cpu.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/wav/sample_conversion.hpp"

namespace sigkit::internal {

namespace {

// Upper bound of the G.711 encoders' magnitude in each segment: 256 * 2^j - 1.
constexpr int32_t g711_segment_end[8] = {255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

/// The first segment whose upper bound holds m (0 <= m <= 32767).
int32_t segment_of(int32_t m) {
    int32_t j = 0;
    while (m > g711_segment_end[j]) ++j;
    return j;
}

/// The signed code of `x` in a `bits`-bit format by the rule of
/// sample_to_pcm16 with 2^bits levels (bits 24 or 32).
int64_t quantize_signed(double x, int bits) {
    const double levels = std::ldexp(1.0, bits);
    const double top = levels - 1.0;
    double v = (x + 1.0) * 0.5 * levels;
    if (v > top) {
        v = top;
    } else if (!(v >= 0.0)) {  // negative or NaN
        v = 0.0;
    }
    return static_cast<int64_t>(v + 0.5) - (int64_t{1} << (bits - 1));
}

/// The nearest float to x, with the infinity of x's sign beyond the float
/// range (x at or past FLT_MAX plus half its spacing), as IEEE rounding does.
float nearest_float(double x) {
    if (std::isnan(x)) return std::copysign(std::numeric_limits<float>::quiet_NaN(), static_cast<float>(std::signbit(x) ? -1 : 1));
    const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    if (std::fabs(x) >= overflow) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(x < 0 ? -1 : 1));
    if (std::fabs(x) > FLT_MAX) return x < 0 ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(x);
}

constexpr int32_t ms_adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                       768, 614, 512, 409, 307, 230, 230, 230};

/// v / 256 rounded down (an arithmetic shift right by 8), for either sign.
int64_t floor_div256(int64_t v) { return v >= 0 ? v / 256 : -((255 - v) / 256); }

int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

#ifdef SIGKIT_SSSE3_S24
/// decode_s24_plain for the samples it can take four at a time (while 16
/// bytes can be loaded): one shuffle puts four samples' bytes at the top of
/// four 32-bit lanes, which convert exactly. Returns the samples done.
__attribute__((target("ssse3"))) std::size_t decode_s24_ssse3(const unsigned char* in, std::size_t count,
                                                              double* out) {
    const __m128i top = _mm_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11);
    const __m128d scale = _mm_set1_pd(1.0 / 2147483648.0);
    std::size_t i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i)), top);
        _mm_storeu_pd(out + i, _mm_mul_pd(_mm_cvtepi32_pd(v), scale));
        _mm_storeu_pd(out + i + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), scale));
    }
    return i;
}
#endif

}  // namespace

void decode_s24_plain(const unsigned char* in, std::size_t count, double* out) {
    // The three bytes as the top of a 32-bit value: c * 256, whose scale
    // 2^-31 gives c / 2^23 exactly.
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = in + 3 * i;
        const uint32_t top = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 24;
        out[i] = static_cast<double>(static_cast<int32_t>(top)) * (1.0 / 2147483648.0);
    }
}

uint8_t mulaw_from_pcm16(int16_t s) {
    const int32_t sign = s < 0 ? 0x80 : 0x00;
    int32_t m = s < 0 ? -static_cast<int32_t>(s) : static_cast<int32_t>(s);
    m += 132;  // bias: G.711's 33 on its 14-bit scale
    if (m > 32767) m = 32767;
    const int32_t j = segment_of(m);
    const int32_t mantissa = (m >> (j + 3)) & 0x0F;
    return static_cast<uint8_t>(~((j << 4) | sign | mantissa) & 0xFF);
}

uint8_t alaw_from_pcm16(int16_t s) {
    const int32_t sign = s < 0 ? 0x80 : 0x00;
    int32_t m = s < 0 ? -static_cast<int32_t>(s) : static_cast<int32_t>(s);
    if (m > 32767) m = 32767;  // only s = -32768
    const int32_t j = segment_of(m);
    // Segments 0 and 1 share the step 16.
    const int32_t mantissa = (j == 0 ? m >> 4 : m >> (j + 3)) & 0x0F;
    return static_cast<uint8_t>(((j << 4) | sign | mantissa) ^ 0xD5);
}

int16_t pcm16_from_mulaw(uint8_t byte) {
    const int32_t u = ~byte & 0xFF;
    const int32_t segment = (u >> 4) & 7;
    const int32_t mantissa = u & 0x0F;
    const int32_t t = ((mantissa * 8 + 132) << segment) - 132;
    return static_cast<int16_t>((u & 0x80) ? -t : t);
}

int16_t pcm16_from_alaw(uint8_t byte) {
    const int32_t u = byte ^ 0xD5;
    const int32_t segment = (u >> 4) & 7;
    const int32_t mantissa = u & 0x0F;
    const int32_t t = segment == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 264) << (segment - 1);
    return static_cast<int16_t>((u & 0x80) ? -t : t);
}

int32_t sample_bytes(WavEncoding encoding) {
    switch (encoding) {
        case WavEncoding::pcm_u8:
        case WavEncoding::mulaw:
        case WavEncoding::alaw: return 1;
        case WavEncoding::pcm_s16: return 2;
        case WavEncoding::pcm_s24: return 3;
        case WavEncoding::pcm_s32:
        case WavEncoding::float32: return 4;
        case WavEncoding::float64: return 8;
        default: return 0;
    }
}

void decode_samples(WavEncoding encoding, const unsigned char* in, std::size_t count, double* out) {
    switch (encoding) {
        case WavEncoding::pcm_u8:
            for (std::size_t i = 0; i < count; ++i) out[i] = pcm8_to_sample(in[i]);
            break;
        case WavEncoding::pcm_s16:
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // The file's byte order is the machine's: whole values, which
            // the compiler turns into vector loads and conversions.
            for (std::size_t i = 0; i < count; ++i) {
                int16_t v;
                std::memcpy(&v, in + 2 * i, sizeof v);
                out[i] = static_cast<double>(v) * (1.0 / 32768.0);
            }
#else
            for (std::size_t i = 0; i < count; ++i, in += 2) {
                out[i] = static_cast<double>(static_cast<int16_t>(in[0] | in[1] << 8)) * (1.0 / 32768.0);
            }
#endif
            break;
        case WavEncoding::pcm_s24: {
            std::size_t done = 0;
#ifdef SIGKIT_SSSE3_S24
            if (cpu_has(CpuFeature::ssse3)) done = decode_s24_ssse3(in, count, out);
#endif
            decode_s24_plain(in + 3 * done, count - done, out + done);
            break;
        }
        case WavEncoding::pcm_s32:
            for (std::size_t i = 0; i < count; ++i, in += 4) {
                out[i] = static_cast<double>(static_cast<int32_t>(le32(in))) * (1.0 / 2147483648.0);
            }
            break;
        case WavEncoding::float32:
            for (std::size_t i = 0; i < count; ++i, in += 4) {
                const uint32_t bits = le32(in);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                out[i] = static_cast<double>(f);
            }
            break;
        case WavEncoding::float64:
            for (std::size_t i = 0; i < count; ++i, in += 8) {
                const uint64_t bits = static_cast<uint64_t>(le32(in)) | static_cast<uint64_t>(le32(in + 4)) << 32;
                std::memcpy(&out[i], &bits, sizeof(double));
            }
            break;
        case WavEncoding::mulaw:
            for (std::size_t i = 0; i < count; ++i) out[i] = pcm16_to_sample(pcm16_from_mulaw(in[i]));
            break;
        case WavEncoding::alaw:
            for (std::size_t i = 0; i < count; ++i) out[i] = pcm16_to_sample(pcm16_from_alaw(in[i]));
            break;
        default:
            break;
    }
}

void encode_samples(WavEncoding encoding, const double* in, std::size_t count, unsigned char* out) {
    switch (encoding) {
        case WavEncoding::pcm_u8:
            for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(quantize_unsigned(in[i], 256));
            break;
        case WavEncoding::pcm_s16:
            for (std::size_t i = 0; i < count; ++i, out += 2) {
                put_le(out, static_cast<uint16_t>(sample_to_pcm16(in[i])), 2);
            }
            break;
        case WavEncoding::pcm_s24:
            for (std::size_t i = 0; i < count; ++i, out += 3) {
                put_le(out, static_cast<uint64_t>(quantize_signed(in[i], 24)), 3);
            }
            break;
        case WavEncoding::pcm_s32:
            for (std::size_t i = 0; i < count; ++i, out += 4) {
                put_le(out, static_cast<uint64_t>(quantize_signed(in[i], 32)), 4);
            }
            break;
        case WavEncoding::float32:
            for (std::size_t i = 0; i < count; ++i, out += 4) {
                const float f = nearest_float(in[i]);
                uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                put_le(out, bits, 4);
            }
            break;
        case WavEncoding::float64:
            for (std::size_t i = 0; i < count; ++i, out += 8) {
                uint64_t bits;
                std::memcpy(&bits, &in[i], sizeof bits);
                put_le(out, bits, 8);
            }
            break;
        case WavEncoding::mulaw:
            for (std::size_t i = 0; i < count; ++i) out[i] = mulaw_from_pcm16(sample_to_pcm16(in[i]));
            break;
        case WavEncoding::alaw:
            for (std::size_t i = 0; i < count; ++i) out[i] = alaw_from_pcm16(sample_to_pcm16(in[i]));
            break;
        default:
            break;
    }
}

int32_t adpcm_block_capacity(WavEncoding encoding, int32_t channels, int32_t block_align) {
    if (channels <= 0 || block_align <= 0) return 0;
    const int64_t ch = channels;
    if (encoding == WavEncoding::ima_adpcm) {
        if (block_align < 4 * ch) return 0;
        return static_cast<int32_t>(1 + 8 * ((block_align - 4 * ch) / (4 * ch)) +
                                    (ch == 1 ? 2 * ((block_align - 4) % 4) : 0));
    }
    if (encoding == WavEncoding::ms_adpcm) {
        if (block_align < 7 * ch) return 0;
        return static_cast<int32_t>(2 + 2 * (block_align - 7 * ch) / ch);
    }
    return 0;
}

int32_t adpcm_frames_in(const AdpcmBlocks& b, std::size_t size) {
    const int64_t ch = b.channels;
    const int64_t bytes = static_cast<int64_t>(size < static_cast<std::size_t>(b.block_align) ? size : b.block_align);
    int64_t frames = 0;
    if (b.encoding == WavEncoding::ima_adpcm) {
        if (bytes < 4 * ch) return 0;
        const int64_t after = bytes - 4 * ch;
        const int64_t rest = after % (4 * ch);
        // A partial group holds whole frames as far as the last channel's
        // four bytes reach: two frames a byte.
        frames = 1 + 8 * (after / (4 * ch)) + (rest > 4 * (ch - 1) ? 2 * (rest - 4 * (ch - 1)) : 0);
    } else {
        if (bytes < 7 * ch) return 0;
        frames = 2 + 2 * (bytes - 7 * ch) / ch;
    }
    return static_cast<int32_t>(frames < b.frames_per_block ? frames : b.frames_per_block);
}

void decode_adpcm_block(const AdpcmBlocks& b, const unsigned char* block, std::size_t, int32_t frames, double* out) {
    const int32_t ch = b.channels;
    if (frames <= 0) return;
    if (b.encoding == WavEncoding::ima_adpcm) {
        // Per channel a 4-byte header, then groups of four bytes (eight
        // codes) per channel in turn, the earlier code in the low bits.
        for (int32_t c = 0; c < ch; ++c) {
            const unsigned char* h = block + 4 * c;
            ImaState state{as_signed16(le16(h)), h[2] > ima_max_step_index ? ima_max_step_index : h[2]};
            out[c] = pcm16_to_sample(static_cast<int16_t>(state.predictor));
            const unsigned char* codes = block + 4 * ch + 4 * c;
            for (int32_t f = 1; f < frames; ++f) {
                const int32_t k = (f - 1) % 8;
                const unsigned char byte = codes[static_cast<std::size_t>((f - 1) / 8) * 4 * ch + k / 2];
                ima_decode(&state, (k % 2 == 0) ? (byte & 0x0Fu) : static_cast<uint32_t>(byte >> 4));
                out[static_cast<std::size_t>(f) * ch + c] = pcm16_to_sample(static_cast<int16_t>(state.predictor));
            }
        }
        return;
    }
    // MS ADPCM: per channel a predictor index, the initial delta, then the
    // second and the first sample; the codes follow, high nibble first,
    // channels in turn.
    for (int32_t c = 0; c < ch; ++c) {
        const int32_t index = block[c] < b.coef_count ? block[c] : b.coef_count - 1;
        const int32_t coef1 = b.coefs[index][0], coef2 = b.coefs[index][1];
        int64_t delta = as_signed16(le16(block + ch + 2 * c));
        int64_t sample1 = as_signed16(le16(block + 3 * ch + 2 * c));
        int64_t sample2 = as_signed16(le16(block + 5 * ch + 2 * c));
        out[c] = pcm16_to_sample(static_cast<int16_t>(sample2));
        if (frames > 1) out[ch + c] = pcm16_to_sample(static_cast<int16_t>(sample1));
        const unsigned char* codes = block + 7 * ch;
        for (int32_t f = 2; f < frames; ++f) {
            const std::size_t n = static_cast<std::size_t>(f - 2) * ch + c;  // nibble index
            const uint32_t nibble = (n % 2 == 0) ? codes[n / 2] >> 4 : codes[n / 2] & 0x0Fu;
            const int64_t predicted = floor_div256(sample1 * coef1 + sample2 * coef2);
            const int64_t signed_nibble = nibble >= 8 ? static_cast<int64_t>(nibble) - 16 : nibble;
            const int16_t value = clamp16(predicted + signed_nibble * delta);
            sample2 = sample1;
            sample1 = value;
            delta = floor_div256(ms_adaptation[nibble] * delta);
            if (delta < 16) delta = 16;
            if (delta > INT32_MAX) delta = INT32_MAX;
            out[static_cast<std::size_t>(f) * ch + c] = pcm16_to_sample(value);
        }
    }
}

void encode_ima_mono_block(ImaState* state, const double* x, unsigned char* block) {
    const int32_t first = sample_to_pcm16(x[0]);
    block[0] = static_cast<unsigned char>(first & 0xFF);
    block[1] = static_cast<unsigned char>((first >> 8) & 0xFF);
    block[2] = static_cast<unsigned char>(state->step_index);
    block[3] = 0;
    state->predictor = first;
    uint32_t pending = 0;
    for (int32_t i = 1; i < ima_mono_block_frames; ++i) {
        const uint32_t code = ima_encode(state, sample_to_pcm16(x[i]));
        if (i % 2 != 0) {
            pending = code;
        } else {
            block[4 + (i - 2) / 2] = static_cast<unsigned char>(pending | (code << 4));
        }
    }
}

int64_t decode_ima_mono(const unsigned char* block, std::size_t size, int64_t samples, double* out) {
    if (samples <= 0 || size < 4) return 0;
    const uint32_t index_byte = block[2];
    ImaState state{as_signed16(le16(block)),
                   index_byte > ima_max_step_index ? ima_max_step_index : static_cast<int32_t>(index_byte)};
    if (out) out[0] = pcm16_to_sample(static_cast<int16_t>(state.predictor));
    std::size_t pos = 4;  // the fourth byte is reserved
    uint32_t byte = 0;
    for (int64_t i = 1; i < samples; ++i) {
        uint32_t code;
        if (i % 2 != 0) {
            if (pos == size) return i;
            byte = block[pos++];
            code = byte & 0x0F;
        } else {
            code = byte >> 4;
        }
        ima_decode(&state, code);
        if (out) out[i] = pcm16_to_sample(static_cast<int16_t>(state.predictor));
    }
    return samples;
}

}  // namespace sigkit::internal
