#include "sigkit/wav/ima_adpcm.hpp"

#include <cstdint>
#include <limits>

#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/wav/internal/classic_layout.hpp"
#include "sigkit/wav/internal/format_writer.hpp"
#include "sigkit/wav/internal/linear_pcm.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/codec/ima_adpcm.hpp"
#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit {

namespace {

constexpr int32_t block_bytes = ima_mono_block_bytes;
constexpr int32_t samples_per_block = ima_mono_block_frames;  // 505
constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();

/// Decodes up to `blocks` blocks of `per_block` samples, each taking
/// 4 + per_block / 2 bytes, from the `size` bytes at `data`, stopping where
/// the bytes run out. Each sample at a position below `count` is stored in
/// `out` (when given). Returns the number of positions decoded, which are
/// always 0 up to that number.
int64_t decode_blocks(const unsigned char* data, std::size_t size, int64_t blocks, int64_t per_block,
                      double* out, int64_t count) {
    if (per_block <= 0) return 0;
    const uint64_t stride = 4 + static_cast<uint64_t>(per_block) / 2;
    int64_t decoded = 0;
    for (int64_t b = 0; b < blocks; ++b) {
        const uint64_t pos = static_cast<uint64_t>(b) * stride;
        if (pos >= size) return decoded;
        const int64_t base = b * per_block;
        if (out && base >= count) return decoded;  // nothing further would be stored
        // Samples past the count are decoded (the bytes present decide how
        // far decoding gets) but not stored.
        const int64_t storable = out ? (count - base < per_block ? count - base : per_block) : 0;
        const int64_t got = decode_ima_mono(data + pos, size - pos, per_block, nullptr);
        if (out) decode_ima_mono(data + pos, size - pos, storable < got ? storable : got, out + base);
        if (got > 0) decoded = base + got;
        if (got < per_block) return decoded;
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

Status write_ima_adpcm_mono(const MonoSignal* signal, const char* path) {
    if (!signal) return Status::invalid_signal;
    const Status status = internal::check_record(signal->sample_count, signal->samples);
    if (status != Status::ok) return status;

    // Every field fits: blocks <= (2^31 - 1) / 505, so the sizes stay below
    // 2^31, and the byte rate, formed in 64 bits, is below 2^31 in magnitude.
    const int32_t blocks = signal->sample_count / samples_per_block;
    const int32_t data_size = block_bytes * blocks;
    const int32_t byte_rate =
        static_cast<int32_t>(static_cast<int64_t>(block_bytes) * signal->sample_rate / samples_per_block);

    internal::FileWriter out(path);
    if (out.open_status() != Status::ok) return out.open_status();
    out.id("RIFF");
    out.s32(data_size + 52);
    out.id("WAVE");
    internal::FormatFields format{internal::FormatForm::adpcm, internal::riff::tag_ima_adpcm, 1,
                                  static_cast<uint32_t>(signal->sample_rate), static_cast<uint32_t>(byte_rate),
                                  block_bytes, 4};
    format.samples_per_block = samples_per_block;
    internal::put_format_chunk(out, format);
    out.id("fact");
    out.u32(4);
    out.s32(samples_per_block * blocks + 1);  // one more than the blocks hold; readers yield a final 0.0
    out.id("data");
    out.s32(data_size);

    ImaState state{0, 0};  // the step index runs on across blocks
    unsigned char block[block_bytes];
    for (int32_t b = 0; b < blocks; ++b) {
        encode_ima_mono_block(&state, signal->samples + static_cast<std::size_t>(b) * samples_per_block,
                                        block);
        out.bytes(block, sizeof block);
    }
    return out.finish();
}

Status read_ima_adpcm_mono(MonoSignal* signal, const char* path) {
    if (!signal) return Status::invalid_signal;
    internal::clear_record(signal);
    internal::ClassicFile file(path);
    const Status opened = file.open(internal::ima_adpcm_layout, SampleEncoding::ima_adpcm, 1);
    if (opened != Status::ok) return opened;
    internal::ByteCursor& in = file.in();
    const internal::ClassicHeader& header = file.header();
    const Status format_status = file.format_status();

    const int32_t sample_rate = internal::as_signed32(header.format.sample_rate);
    const int64_t block_align = internal::as_signed16(header.format.block_align);
    // Without wSamplesPerBlock, what a mono block of nBlockAlign bytes holds.
    const int64_t per_block = header.has_samples_per_block ? internal::as_signed16(header.format.samples_per_block)
                                                           : 2 * (block_align - 4) + 1;
    if (block_align == 0) return Status::invalid_header;
    // At the fixed positions the data size is a signed 32-bit field; a
    // streaming size leaves the blocks to the bytes present.
    const int64_t data_size = header.fixed ? internal::as_signed32(header.data_size_field)
                                           : header.data_size > static_cast<uint64_t>(INT64_MAX)
                                                 ? INT64_MAX
                                                 : static_cast<int64_t>(header.data_size);
    // All in 64 bits: -2^31 / -1 and blocks * bytes per block do not fit 32.
    const int64_t blocks = header.data_to_end ? INT32_MAX : data_size / block_align;
    // Without a "fact" chunk (or with the placeholder of a writer that could
    // not go back) the blocks give the count.
    const bool counted_by_blocks = !internal::fact_counts(header);
    // (Beyond 2^31 - 1 samples, RF64 sizes included, any count is too many.)
    const bool beyond = blocks > 0 && per_block > 0 && blocks > int32_max / per_block;
    const uint64_t declared =
        !counted_by_blocks ? header.fact_length
        : header.data_to_end || blocks <= 0 || per_block <= 0 || beyond
            ? static_cast<uint64_t>(int32_max) + 1
            : static_cast<uint64_t>(blocks) * static_cast<uint64_t>(per_block);
    // A count of 2^31 or more claims more than a record can hold.
    const int64_t count_limit = declared < static_cast<uint64_t>(int32_max) ? static_cast<int64_t>(declared)
                                                                            : int32_max;
    // The blocks are read as far as they hold positions below the count;
    // samples past it would be dropped, so their bytes are not needed.
    const uint64_t block_region = bytes_for_positions(blocks, per_block, count_limit);
    // The count is believed only if the bytes after the header could hold
    // it: two samples per byte, plus the one extra sample our writer declares.
    const uint64_t bytes_for_count = counted_by_blocks ? 0 : static_cast<uint64_t>(count_limit) / 2;

    internal::ByteBuffer bytes;
    Status status = internal::read_data(in, block_region > bytes_for_count ? block_region : bytes_for_count, &bytes);
    if (status == Status::out_of_memory) return status;
    if (status == Status::ok && declared > static_cast<uint64_t>(count_limit) && !counted_by_blocks) {
        status = Status::too_large;
    }

    int64_t count = count_limit;
    if (status != Status::ok || counted_by_blocks) {
        // Keep what the bytes present decode to, and invent no zeros.
        const int64_t decoded = decode_blocks(bytes.data, bytes.size, blocks, per_block, nullptr, 0);
        if (decoded < count) count = decoded;
        // Without a count, the blocks run as far as the data or the file go.
        if (counted_by_blocks && status == Status::data_truncated && header.data_to_end) status = Status::ok;
        // Data that run to the end hold a count the bytes present can hold
        // (our writer's one extra sample included): the count stands.
        if (!counted_by_blocks && status == Status::data_truncated && header.data_to_end &&
            bytes.size >= bytes_for_count) {
            status = Status::ok;
            count = count_limit;
        }
    }
    if (status == Status::ok) status = format_status;
    double* samples = internal::allocate_samples(static_cast<int32_t>(count));
    if (!samples) return Status::out_of_memory;
    decode_blocks(bytes.data, bytes.size, blocks, per_block, samples, count);
    *signal = MonoSignal{sample_rate, 16, static_cast<int32_t>(count), samples};
    return status;
}

}  // namespace sigkit
