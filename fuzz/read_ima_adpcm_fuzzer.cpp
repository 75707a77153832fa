// Fuzz target for the IMA ADPCM reader: it must return exactly what the
// bytes of the input call for, which this file works out on its own,
// addressing each code by its position instead of streaming the blocks.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"
#include "fuzz/support/wav_model.hpp"
#include "sigkit/wav/ima_adpcm.hpp"

namespace {

/// The geometry that the header declares: `blocks` blocks of `per_block`
/// samples, each taking 4 + per_block / 2 bytes (a header holding the first
/// sample, then two codes per byte), whatever nBlockAlign says.
struct Geometry {
    int64_t blocks;
    int64_t per_block;
    /// Positions that the blocks hold.
    int64_t positions() const {
        if (blocks <= 0 || per_block <= 0) return 0;
        return blocks > INT64_MAX / per_block ? INT64_MAX : blocks * per_block;  // RF64 sizes go far
    }
    /// The data bytes that must be present to decode position p.
    uint64_t bytes_through(int64_t p) const {
        const int64_t b = p / per_block, i = p % per_block;
        const uint64_t block_start = static_cast<uint64_t>(b) * static_cast<uint64_t>(4 + per_block / 2);
        return block_start + 4 + static_cast<uint64_t>(i + 1) / 2;
    }
};

fuzz::Outcome expected_ima(const uint8_t* data, std::size_t size) {
    using sigkit::Status;
    const fuzz::ModelClassic h = fuzz::model_classic(
        data, size, 60, {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {40, "fact"}, {52, "data"}}, 20, 48, 56);
    if (h.status != Status::ok) return fuzz::empty_outcome(h.status);
    const Status format_status = fuzz::model_format_status(h.format, sigkit::SampleEncoding::ima_adpcm, 1);
    if (format_status == Status::unsupported_encoding) return fuzz::empty_outcome(format_status);
    const int64_t block_align = fuzz::as_s16(h.format.block_align);
    if (block_align == 0) return fuzz::empty_outcome(Status::invalid_header);
    const int64_t per_block =
        h.format.has_samples_per_block ? fuzz::as_s16(h.format.samples_per_block) : 2 * (block_align - 4) + 1;
    const int64_t data_size = h.fixed ? fuzz::as_s32(h.data_field)
                                      : h.data_size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                        : static_cast<int64_t>(h.data_size);
    const Geometry g{h.to_end ? INT32_MAX : data_size / block_align, per_block};
    const int64_t limit = 0x7FFFFFFF;
    // Without "fact", or with a count written before the length was known
    // (0xFFFFFFFF, sox's 0x7FFFF000, anything beside sox's data mark) beside
    // data that run to the end, the blocks give the count.
    const bool by_blocks =
        !h.has_fact || (h.to_end && (h.fact == 0xFFFFFFFFu || h.fact == 0x7FFFF000u || h.pipe_mark));
    const uint64_t declared =
        !by_blocks ? h.fact
        : h.to_end || g.blocks <= 0 || per_block <= 0 || g.positions() > limit ? static_cast<uint64_t>(limit) + 1
                                                                                : static_cast<uint64_t>(g.positions());
    const uint64_t bytes = size - h.data_offset;
    const int64_t wanted = declared < static_cast<uint64_t>(limit) ? static_cast<int64_t>(declared) : limit;

    // Positions decodable from the bytes present.
    int64_t decodable = 0;
    while (decodable < g.positions() && g.bytes_through(decodable) <= bytes) ++decodable;
    const int64_t in_blocks = wanted < g.positions() ? wanted : g.positions();

    fuzz::Outcome o;
    o.sample_rate = fuzz::as_s32(h.format.rate);
    o.bits_per_sample = 16;
    o.arrays_null = false;
    int64_t count;
    if (by_blocks) {
        // The blocks are read as far as the count needs; what they decode to
        // is the count.
        count = decodable < wanted ? decodable : wanted;
        o.status = decodable >= in_blocks || h.to_end ? Status::ok : Status::data_truncated;
    } else {
        // The count is kept when the bytes could hold it (two samples a
        // byte, plus one) and every position below it that a block holds is
        // present; for data that run to the end, the blocks are what the
        // bytes hold.
        const bool complete =
            static_cast<uint64_t>(wanted) / 2 <= bytes && (decodable >= in_blocks || h.to_end);
        if (!complete) {
            o.status = Status::data_truncated;
            count = decodable < wanted ? decodable : wanted;
        } else {
            o.status = declared > static_cast<uint64_t>(limit) ? Status::too_large : Status::ok;
            count = wanted;
        }
    }
    if (o.status == Status::ok) o.status = format_status;
    o.sample_count = static_cast<int32_t>(count);
    o.samples.assign(static_cast<std::size_t>(count), 0.0);

    int32_t predictor = 0, index = 0;
    const uint8_t* blocks = data + h.data_offset;
    const int64_t decode_up_to = count < decodable ? count : decodable;
    for (int64_t p = 0; p < decode_up_to; ++p) {
        const int64_t i = p % g.per_block;
        const uint8_t* block = blocks + (p / g.per_block) * (4 + g.per_block / 2);
        if (i == 0) {
            predictor = fuzz::s16_at(block);
            index = block[2] > 88 ? 88 : block[2];
        } else {
            const uint8_t byte = block[4 + (i - 1) / 2];
            fuzz::model_ima_step(&predictor, &index, i % 2 != 0 ? byte & 0x0Fu : static_cast<uint32_t>(byte >> 4));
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
