#include "sigkit/codec/ms_adpcm.hpp"

#include "sigkit/core/internal/fields.hpp"
#include "sigkit/codec/sample_conversion.hpp"

namespace sigkit {

namespace {

constexpr int32_t adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                    768, 614, 512, 409, 307, 230, 230, 230};

/// v / 256 rounded down (an arithmetic shift right by 8), for either sign.
int64_t floor_div256(int64_t v) { return v >= 0 ? v / 256 : -((255 - v) / 256); }

int16_t clamp16(int64_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

}  // namespace

int32_t ms_adpcm_block_capacity(int32_t channels, int32_t block_align) {
    if (channels <= 0 || block_align <= 0) return 0;
    const int64_t ch = channels;
    if (block_align < 7 * ch) return 0;
    return static_cast<int32_t>(2 + 2 * (block_align - 7 * ch) / ch);
}

int32_t ms_adpcm_frames_in(int32_t channels, int32_t block_align, int32_t frames_per_block, std::size_t size) {
    const int64_t ch = channels;
    const int64_t bytes = static_cast<int64_t>(size < static_cast<std::size_t>(block_align) ? size : block_align);
    if (bytes < 7 * ch) return 0;
    const int64_t frames = 2 + 2 * (bytes - 7 * ch) / ch;
    return static_cast<int32_t>(frames < frames_per_block ? frames : frames_per_block);
}

void decode_ms_adpcm_block(const unsigned char* block, int32_t channels, int32_t frames, const int16_t (*coefs)[2],
                           int32_t coef_count, double* out) {
    const int32_t ch = channels;
    if (frames <= 0) return;
    for (int32_t c = 0; c < ch; ++c) {
        const int32_t index = block[c] < coef_count ? block[c] : coef_count - 1;
        const int32_t coef1 = coefs[index][0], coef2 = coefs[index][1];
        int64_t delta = internal::as_signed16(internal::load_le16(block + ch + 2 * c));
        int64_t sample1 = internal::as_signed16(internal::load_le16(block + 3 * ch + 2 * c));
        int64_t sample2 = internal::as_signed16(internal::load_le16(block + 5 * ch + 2 * c));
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
            delta = floor_div256(adaptation[nibble] * delta);
            if (delta < 16) delta = 16;
            if (delta > INT32_MAX) delta = INT32_MAX;
            out[static_cast<std::size_t>(f) * ch + c] = pcm16_to_sample(value);
        }
    }
}

}  // namespace sigkit
