#include "sigkit/wav/ima_adpcm.hpp"

#include <cstdint>
#include <limits>

#include "sigkit/wav/internal/ima_adpcm_codec.hpp"
#include "sigkit/wav/internal/linear_pcm.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/wav/sample_conversion.hpp"

namespace sigkit {

namespace {

using internal::ImaState;

constexpr std::size_t header_size = 60;
constexpr int32_t block_bytes = 256;
constexpr int32_t samples_per_block = (block_bytes - 4) * 2 + 1;  // 505
constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();

/// Decodes up to `blocks` blocks of `per_block` samples from the `size` bytes
/// at `data`, stopping where the bytes run out. Each sample at a position
/// below `count` is stored in `out` (when given). Returns the number of
/// positions decoded, which are always 0 up to that number.
int64_t decode_blocks(const unsigned char* data, std::size_t size, int64_t blocks, int64_t per_block,
                      double* out, int64_t count) {
    if (per_block <= 0) return 0;
    std::size_t pos = 0;
    int64_t decoded = 0;
    for (int64_t b = 0; b < blocks; ++b) {
        if (size - pos < 4) return decoded;
        const uint32_t index_byte = data[pos + 2];
        ImaState state{internal::as_signed16(internal::le16(data + pos)),
                       index_byte > internal::ima_max_step_index ? internal::ima_max_step_index
                                                                 : static_cast<int32_t>(index_byte)};
        pos += 4;  // the fourth byte is reserved
        const int64_t base = b * per_block;
        if (out && base >= count) return decoded;  // nothing further would be stored
        if (out) out[base] = pcm16_to_sample(static_cast<int16_t>(state.predictor));
        decoded = base + 1;
        uint32_t byte = 0;
        for (int64_t i = 1; i < per_block; ++i) {
            uint32_t code;
            if (i % 2 != 0) {
                if (pos == size) return decoded;
                byte = data[pos++];
                code = byte & 0x0F;
            } else {
                code = byte >> 4;
            }
            internal::ima_decode(&state, code);
            if (out && base + i < count) out[base + i] = pcm16_to_sample(static_cast<int16_t>(state.predictor));
            decoded = base + i + 1;
        }
    }
    return decoded;
}

/// The bytes that decoding positions 0 .. count - 1 takes from `blocks`
/// blocks of `per_block` samples: a block header holds one sample and each
/// further byte two, so r samples of a block take 4 + r / 2 bytes.
uint64_t bytes_for_positions(int64_t blocks, int64_t per_block, int64_t count) {
    if (blocks <= 0 || per_block <= 0 || count <= 0) return 0;
    const uint64_t bytes_per_block = 4 + static_cast<uint64_t>(per_block) / 2;
    const int64_t whole = count / per_block;
    if (whole >= blocks) return static_cast<uint64_t>(blocks) * bytes_per_block;
    const int64_t rest = count % per_block;
    return static_cast<uint64_t>(whole) * bytes_per_block + (rest > 0 ? 4 + static_cast<uint64_t>(rest) / 2 : 0);
}

}  // namespace

WavStatus write_ima_adpcm_mono(const MonoSignal* signal, const char* path) {
    if (!signal) return WavStatus::invalid_signal;
    const WavStatus status = internal::check_record(signal->sample_count, signal->samples);
    if (status != WavStatus::ok) return status;

    // Every field fits: blocks <= (2^31 - 1) / 505, so the sizes stay below
    // 2^31, and the byte rate, formed in 64 bits, is below 2^31 in magnitude.
    const int32_t blocks = signal->sample_count / samples_per_block;
    const int32_t data_size = block_bytes * blocks;
    const int32_t byte_rate =
        static_cast<int32_t>(static_cast<int64_t>(block_bytes) * signal->sample_rate / samples_per_block);

    internal::FileWriter out(path);
    if (out.open_status() != WavStatus::ok) return out.open_status();
    out.id("RIFF");
    out.s32(data_size + 52);
    out.id("WAVE");
    out.id("fmt ");
    out.u32(20);
    out.u16(0x0011);  // IMA ADPCM
    out.u16(1);       // channels
    out.s32(signal->sample_rate);
    out.s32(byte_rate);
    out.u16(block_bytes);
    out.u16(4);  // bits per code
    out.u16(2);  // cbSize
    out.u16(samples_per_block);
    out.id("fact");
    out.u32(4);
    out.s32(samples_per_block * blocks + 1);  // one more than the blocks hold; readers yield a final 0.0
    out.id("data");
    out.s32(data_size);

    ImaState state{0, 0};  // the step index runs on across blocks
    const double* x = signal->samples;
    for (int32_t b = 0; b < blocks; ++b, x += samples_per_block) {
        const int32_t first = sample_to_pcm16(x[0]);
        out.u16(static_cast<uint32_t>(first));
        out.u8(static_cast<uint32_t>(state.step_index));
        out.u8(0);
        state.predictor = first;
        uint32_t pending = 0;
        for (int32_t i = 1; i < samples_per_block; ++i) {
            const uint32_t code = internal::ima_encode(&state, sample_to_pcm16(x[i]));
            if (i % 2 != 0) {
                pending = code;
            } else {
                out.u8(pending | (code << 4));
            }
        }
    }
    return out.finish();
}

WavStatus read_ima_adpcm_mono(MonoSignal* signal, const char* path) {
    if (!signal) return WavStatus::invalid_signal;
    internal::clear_record(signal);
    internal::FileReader in(path);
    if (in.open_status() != WavStatus::ok) return WavStatus::open_failed;

    static constexpr internal::ChunkId ids[] = {
        {0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {40, "fact"}, {52, "data"}};
    unsigned char h[header_size];
    const WavStatus header_status = in.read_header(h, sizeof h, ids, sizeof ids / sizeof ids[0]);
    if (header_status != WavStatus::ok) return header_status;

    const int32_t sample_rate = internal::as_signed32(internal::le32(h + 24));
    const int64_t block_align = internal::as_signed16(internal::le16(h + 32));
    const int64_t per_block = internal::as_signed16(internal::le16(h + 38));
    const uint64_t declared = internal::le32(h + 48);
    const int64_t data_size = internal::as_signed32(internal::le32(h + 56));
    if (block_align == 0) return WavStatus::invalid_header;

    // All in 64 bits: -2^31 / -1 and blocks * bytes per block do not fit 32.
    const int64_t blocks = data_size / block_align;
    // A count of 2^31 or more claims more than a record can hold.
    const int64_t count_limit = declared < static_cast<uint64_t>(int32_max) ? static_cast<int64_t>(declared)
                                                                            : int32_max;
    // The blocks are read as far as they hold positions below the count;
    // samples past it would be dropped, so their bytes are not needed.
    const uint64_t block_region = bytes_for_positions(blocks, per_block, count_limit);
    // The count is believed only if the bytes after the header could hold
    // it: two samples per byte, plus the one extra sample our writer declares.
    const uint64_t bytes_for_count = static_cast<uint64_t>(count_limit) / 2;

    internal::ByteBuffer bytes;
    WavStatus status =
        in.read_data(block_region > bytes_for_count ? block_region : bytes_for_count, &bytes);
    if (status == WavStatus::out_of_memory) return status;
    if (status == WavStatus::ok && declared > static_cast<uint64_t>(count_limit)) {
        status = WavStatus::too_large;
    }

    int64_t count = count_limit;
    if (status != WavStatus::ok) {
        // Keep what the bytes present decode to, and invent no zeros.
        const int64_t decoded = decode_blocks(bytes.data, bytes.size, blocks, per_block, nullptr, 0);
        if (decoded < count) count = decoded;
    }
    double* samples = internal::allocate_samples(static_cast<int32_t>(count));
    if (!samples) return WavStatus::out_of_memory;
    decode_blocks(bytes.data, bytes.size, blocks, per_block, samples, count);
    *signal = MonoSignal{sample_rate, 16, static_cast<int32_t>(count), samples};
    return status;
}

}  // namespace sigkit
