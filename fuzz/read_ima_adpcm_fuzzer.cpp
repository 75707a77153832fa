// Fuzz target for the IMA ADPCM reader: it must return exactly what the
// bytes of the input call for, which this file works out on its own,
// addressing each code by its position instead of streaming the blocks.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"
#include "sigkit/wav/ima_adpcm.hpp"
#include "sigkit/wav/internal/ima_adpcm_codec.hpp"

namespace {

constexpr std::size_t header_size = 60;

/// The geometry that the header declares: `blocks` blocks of `per_block`
/// samples, each taking 4 + per_block / 2 bytes (a header holding the first
/// sample, then two codes per byte), whatever nBlockAlign says.
struct Geometry {
    int64_t blocks;
    int64_t per_block;
    /// Positions that the blocks hold.
    int64_t positions() const { return blocks > 0 && per_block > 0 ? blocks * per_block : 0; }
    /// The data bytes that must be present to decode position p.
    uint64_t bytes_through(int64_t p) const {
        const int64_t b = p / per_block, i = p % per_block;
        const uint64_t block_start = static_cast<uint64_t>(b) * static_cast<uint64_t>(4 + per_block / 2);
        return block_start + 4 + static_cast<uint64_t>(i + 1) / 2;
    }
};

/// One step of the published decoder.
void decode_step(int32_t* predictor, int32_t* index, uint32_t code) {
    const int32_t step = sigkit::internal::ima_step_table[*index];
    int32_t delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step >> 1;
    if (code & 1) delta += step >> 2;
    *predictor += (code & 8) ? -delta : delta;
    if (*predictor < -32768) *predictor = -32768;
    if (*predictor > 32767) *predictor = 32767;
    *index += sigkit::internal::ima_index_table[code];
    if (*index < 0) *index = 0;
    if (*index > 88) *index = 88;
}

fuzz::Outcome expected_ima(const uint8_t* data, std::size_t size) {
    using sigkit::WavStatus;
    if (size < header_size) return fuzz::empty_outcome(WavStatus::header_truncated);
    if (!fuzz::id_at(data, "RIFF") || !fuzz::id_at(data + 8, "WAVE") || !fuzz::id_at(data + 12, "fmt ") ||
        !fuzz::id_at(data + 40, "fact") || !fuzz::id_at(data + 52, "data")) {
        return fuzz::empty_outcome(WavStatus::unexpected_layout);
    }
    const int64_t block_align = fuzz::s16_at(data + 32);
    if (block_align == 0) return fuzz::empty_outcome(WavStatus::invalid_header);
    const Geometry g{fuzz::s32_at(data + 56) / block_align, fuzz::s16_at(data + 38)};
    const uint64_t declared = fuzz::u32_at(data + 48);
    const uint64_t bytes = size - header_size;
    const int64_t limit = 0x7FFFFFFF;
    const int64_t wanted = declared < static_cast<uint64_t>(limit) ? static_cast<int64_t>(declared) : limit;

    // Positions decodable from the bytes present.
    int64_t decodable = 0;
    while (decodable < g.positions() && g.bytes_through(decodable) <= bytes) ++decodable;
    // The count is kept when the bytes could hold it (two samples a byte,
    // plus one) and every position below it that a block holds is present.
    const int64_t in_blocks = wanted < g.positions() ? wanted : g.positions();
    const bool complete = static_cast<uint64_t>(wanted) / 2 <= bytes && decodable >= in_blocks;

    fuzz::Outcome o;
    o.sample_rate = fuzz::s32_at(data + 24);
    o.bits_per_sample = 16;
    o.arrays_null = false;
    int64_t count;
    if (!complete) {
        o.status = WavStatus::data_truncated;
        count = decodable < wanted ? decodable : wanted;
    } else {
        o.status = declared > static_cast<uint64_t>(limit) ? WavStatus::too_large : WavStatus::ok;
        count = wanted;
    }
    o.sample_count = static_cast<int32_t>(count);
    o.samples.assign(static_cast<std::size_t>(count), 0.0);

    int32_t predictor = 0, index = 0;
    const uint8_t* blocks = data + header_size;
    const int64_t decode_up_to = count < decodable ? count : decodable;
    for (int64_t p = 0; p < decode_up_to; ++p) {
        const int64_t i = p % g.per_block;
        const uint8_t* block = blocks + (p / g.per_block) * (4 + g.per_block / 2);
        if (i == 0) {
            predictor = fuzz::s16_at(block);
            index = block[2] > 88 ? 88 : block[2];
        } else {
            const uint8_t byte = block[4 + (i - 1) / 2];
            decode_step(&predictor, &index, i % 2 != 0 ? byte & 0x0Fu : static_cast<uint32_t>(byte >> 4));
        }
        o.samples[static_cast<std::size_t>(p)] = predictor / 32768.0;
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    fuzz::expect_outcome(fuzz::read_mono(sigkit::read_ima_adpcm_mono, input.path()), expected_ima(data, size),
                         "read_ima_adpcm_mono");
    return 0;
}
