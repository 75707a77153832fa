#include "sigkit/codec/ima_adpcm.hpp"

#include "sigkit/core/internal/fields.hpp"
#include "sigkit/codec/sample_conversion.hpp"

namespace sigkit {

int32_t ima_adpcm_block_capacity(int32_t channels, int32_t block_align) {
    if (channels <= 0 || block_align <= 0) return 0;
    const int64_t ch = channels;
    if (block_align < 4 * ch) return 0;
    return static_cast<int32_t>(1 + 8 * ((block_align - 4 * ch) / (4 * ch)) +
                                (ch == 1 ? 2 * ((block_align - 4) % 4) : 0));
}

int32_t ima_adpcm_frames_in(int32_t channels, int32_t block_align, int32_t frames_per_block, std::size_t size) {
    const int64_t ch = channels;
    const int64_t bytes = static_cast<int64_t>(size < static_cast<std::size_t>(block_align) ? size : block_align);
    if (bytes < 4 * ch) return 0;
    const int64_t after = bytes - 4 * ch;
    const int64_t rest = after % (4 * ch);
    // A partial group holds whole frames as far as the last channel's four
    // bytes reach: two frames a byte.
    const int64_t frames = 1 + 8 * (after / (4 * ch)) + (rest > 4 * (ch - 1) ? 2 * (rest - 4 * (ch - 1)) : 0);
    return static_cast<int32_t>(frames < frames_per_block ? frames : frames_per_block);
}

void decode_ima_adpcm_block(const unsigned char* block, int32_t channels, int32_t frames, double* out) {
    const int32_t ch = channels;
    if (frames <= 0) return;
    for (int32_t c = 0; c < ch; ++c) {
        const unsigned char* h = block + 4 * c;
        ImaState state{internal::as_signed16(internal::load_le16(h)), h[2] > ima_max_step_index ? ima_max_step_index : h[2]};
        out[c] = pcm16_to_sample(static_cast<int16_t>(state.predictor));
        const unsigned char* codes = block + 4 * ch + 4 * c;
        for (int32_t f = 1; f < frames; ++f) {
            const int32_t k = (f - 1) % 8;
            const unsigned char byte = codes[static_cast<std::size_t>((f - 1) / 8) * 4 * ch + k / 2];
            ima_decode(&state, (k % 2 == 0) ? (byte & 0x0Fu) : static_cast<uint32_t>(byte >> 4));
            out[static_cast<std::size_t>(f) * ch + c] = pcm16_to_sample(static_cast<int16_t>(state.predictor));
        }
    }
}

void encode_ima_mono_block(ImaState* state, const double* x, unsigned char* block) {
    const int32_t first = sample_to_pcm16(x[0]);
    internal::store_le16(block, static_cast<uint16_t>(first));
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
    ImaState state{internal::as_signed16(internal::load_le16(block)),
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

}  // namespace sigkit
