#include "sigkit/codec/linear_pcm.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SIGKIT_SSSE3_S24 1
#endif

#include "sigkit/codec/internal/bytes.hpp"
#include "sigkit/core/internal/fields.hpp"
#include "sigkit/codec/internal/seam.hpp"
#include "sigkit/codec/sample_conversion.hpp"
#include "sigkit/core/cpu.hpp"

namespace sigkit {

namespace {

using internal::by_order;
using internal::load_bytes;
using internal::store_bytes;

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

#ifdef SIGKIT_SSSE3_S24
/// decode_s24_plain for the samples it can take four at a time (while 16
/// bytes can be loaded): one shuffle puts four samples' bytes at the top of
/// four 32-bit lanes, which convert exactly. Returns the samples done.
__attribute__((target("ssse3"))) std::size_t decode_s24_ssse3(const unsigned char* in, std::size_t count,
                                                              ByteOrder order, double* out) {
    const __m128i top = order == ByteOrder::little
                            ? _mm_setr_epi8(-128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11)
                            : _mm_setr_epi8(-128, 2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9);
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

namespace internal {

void decode_s24_plain(const unsigned char* in, std::size_t count, ByteOrder order, double* out) {
    // The three bytes as the top of a 32-bit value: c * 256, whose scale
    // 2^-31 gives c / 2^23 exactly.
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint32_t top = static_cast<uint32_t>(load_bytes<decltype(o)::value>(in + 3 * i, 3)) << 8;
            out[i] = static_cast<double>(static_cast<int32_t>(top)) * (1.0 / 2147483648.0);
        }
    });
}

}  // namespace internal

void decode_pcm_u8(const unsigned char* in, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = pcm8_to_sample(in[i]);
}

void encode_pcm_u8(const double* in, std::size_t count, unsigned char* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(quantize_unsigned(in[i], 256));
}

void decode_pcm_s8(const unsigned char* in, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<double>(static_cast<int8_t>(in[i])) * (1.0 / 128.0);
    }
}

void encode_pcm_s8(const double* in, std::size_t count, unsigned char* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>((quantize_unsigned(in[i], 256) - 128) & 0xFF);
    }
}

void decode_pcm_s16(const unsigned char* in, std::size_t count, ByteOrder order, double* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (order == ByteOrder::little) {
        // The file's byte order is the machine's: whole values, which the
        // compiler turns into vector loads and conversions.
        for (std::size_t i = 0; i < count; ++i) {
            int16_t v;
            std::memcpy(&v, in + 2 * i, sizeof v);
            out[i] = static_cast<double>(v) * (1.0 / 32768.0);
        }
        return;
    }
#endif
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = static_cast<double>(internal::as_signed16(static_cast<uint16_t>(load_bytes<decltype(o)::value>(in + 2 * i, 2)))) * (1.0 / 32768.0);
        }
    });
}

void encode_pcm_s16(const double* in, std::size_t count, ByteOrder order, unsigned char* out) {
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            store_bytes<decltype(o)::value>(out + 2 * i, static_cast<uint16_t>(sample_to_pcm16(in[i])), 2);
        }
    });
}

void decode_pcm_s24(const unsigned char* in, std::size_t count, ByteOrder order, double* out) {
    std::size_t done = 0;
#ifdef SIGKIT_SSSE3_S24
    if (cpu_has(CpuFeature::ssse3)) done = decode_s24_ssse3(in, count, order, out);
#endif
    internal::decode_s24_plain(in + 3 * done, count - done, order, out + done);
}

void encode_pcm_s24(const double* in, std::size_t count, ByteOrder order, unsigned char* out) {
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            store_bytes<decltype(o)::value>(out + 3 * i, static_cast<uint64_t>(quantize_signed(in[i], 24)), 3);
        }
    });
}

void decode_pcm_s32(const unsigned char* in, std::size_t count, ByteOrder order, double* out) {
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint32_t bits = static_cast<uint32_t>(load_bytes<decltype(o)::value>(in + 4 * i, 4));
            out[i] = static_cast<double>(static_cast<int32_t>(bits)) * (1.0 / 2147483648.0);
        }
    });
}

void encode_pcm_s32(const double* in, std::size_t count, ByteOrder order, unsigned char* out) {
    by_order(order, [&](auto o) {
        for (std::size_t i = 0; i < count; ++i) {
            store_bytes<decltype(o)::value>(out + 4 * i, static_cast<uint64_t>(quantize_signed(in[i], 32)), 4);
        }
    });
}

}  // namespace sigkit
