/*
 * Walks a RIFF, RF64 or BW64 form chunk by chunk and gathers the format, the data's place and size
 * and the list of chunks into one RiffLayout. Each pass of walk_riff reads a header, lists it,
 * then parses, hands over or skips the contents, so that the source stands at the next header.
 * Placeholder sizes are resolved from a leading ds64 chunk or judged against the end that the form
 * claims. check_decodable is a separate, later step: a walk can succeed on a format that it then
 * refuses.
 */
#include "sigkit/wav/internal/riff_chunks.hpp"

#include <cstring>

#include "sigkit/wav/internal/metadata_chunks.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

namespace {



}  // namespace

// Past the array's end only the count grows, so code that reads the list must stop at the smaller
// of chunk_count and wav_listed_chunks_max. The count itself stops at INT32_MAX instead of
// overflowing.
void list_chunk(RiffLayout* layout, const unsigned char* id, uint64_t offset, uint64_t size) {
    if (layout->chunk_count < wav_listed_chunks_max) {
        WavChunk& c = layout->chunks[layout->chunk_count];
        std::memcpy(c.id, id, 4);
        c.id[4] = '\0';
        c.offset = static_cast<int64_t>(offset);
        // A 64-bit size from ds64 can exceed what the signed field holds, so it is capped.
        c.size = size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(size);
    }
    if (layout->chunk_count < INT32_MAX) ++layout->chunk_count;
}

// The RIFF size leaves out the 8 bytes of id and size before it: a field of 36 gives an end at 44.
uint64_t claimed_end(const RiffLayout& layout) {
    uint64_t size = layout.riff_size_field;
    if (layout.container != WavContainer::riff && size == riff::size_placeholder) {
        if (!layout.has_ds64) return 0;
        size = layout.ds64_riff_size;
        // Adding 8 below would wrap round, so such a size counts as unknown.
        if (size > UINT64_MAX - 8) return 0;
    } else if (size == 0 || size == riff::size_placeholder) {
        return 0;
    }
    return size + 8;
}

bool is_pipe_mark(uint32_t data_size_field, uint32_t block_align) {
    // With 6-byte blocks the mark is 2147479552 - 4 = 2147479548; with 4-byte blocks it stays as
    // it is.
    const uint32_t whole = block_align == 0 ? riff::pipe_mark : riff::pipe_mark - riff::pipe_mark % block_align;
    return data_size_field == whole;
}

bool data_runs_to_end(uint32_t data_size_field, uint64_t data_offset, ByteCursor& in, uint64_t claimed_end,
                      uint32_t block_align) {
    if (data_size_field == riff::size_placeholder) return true;
    if (is_pipe_mark(data_size_field, block_align)) {
        // With data at offset 44 and the mark 0x7FFFF000, the marked end is 0x7FFFF02C, so the
        // RIFF size field has to be 0x7FFFF024. A seekable file that really reaches that end has
        // an ordinary size, not a mark.
        const uint64_t marked_end = data_offset + data_size_field + (data_size_field & 1);
        return claimed_end == marked_end && (!in.seekable() || in.size() < marked_end);
    }
    // (Only a size of 0 asks whether bytes follow: on a pipe that waits for
    // the first byte of data.)
    return data_size_field == 0 && (claimed_end == 0 || claimed_end <= data_offset) && in.more_follows();
}

namespace {

/// The bytes a chunk of `size` takes after its header: the size, plus the
/// pad byte when it is odd (saturating, for 64-bit sizes from ds64).
uint64_t padded(uint64_t size) { return size == UINT64_MAX ? size : size + (size & 1); }

/// Reads the first bytes of a chunk's contents, up to `max`, then skips the
/// rest and the pad byte. False when the file ended first.
bool take_chunk(ByteCursor& in, uint64_t size, unsigned char* buffer, std::size_t max, std::size_t* got) {
    const std::size_t want = size < max ? static_cast<std::size_t>(size) : max;
    *got = in.read(buffer, want);
    if (*got < want) return false;
    // For a size of 5 and a max of 4 this skips 2 bytes: the last one of the contents and the pad
    // byte. As want is at most size, the subtraction cannot wrap.
    return in.skip(padded(size) - want);
}

}  // namespace

// `size` is the number of bytes at `b` and bounds every read, while chunk_size is just recorded.
// The output is reset first, so fields that the chunk is too short for stay 0.
bool parse_format_chunk(const unsigned char* b, std::size_t size, uint32_t chunk_size, FormatChunk* f) {
    *f = FormatChunk{};
    f->chunk_size = chunk_size;
    if (size < riff::fmt_pcm_size) return false;
    f->format_tag = load_le16(b + riff::fmt_format_tag);
    f->sub_format_tag = f->format_tag;
    f->channels = load_le16(b + riff::fmt_channels);
    f->sample_rate = load_le32(b + riff::fmt_sample_rate);
    f->byte_rate = load_le32(b + riff::fmt_byte_rate);
    f->block_align = load_le16(b + riff::fmt_block_align);
    f->bits_per_sample = load_le16(b + riff::fmt_bits_per_sample);
    if (size >= riff::fmt_ex_size) {
        f->has_cb_size = true;
        f->cb_size = load_le16(b + riff::fmt_cb_size);
    }
    // The extension is taken as far as both cbSize and the chunk hold it.
    const std::size_t extension_end =
        f->has_cb_size ? (riff::fmt_ex_size + f->cb_size < size ? riff::fmt_ex_size + f->cb_size : size) : 0;
    // EXTENSIBLE puts its valid bits at offset 18, where the ADPCM forms keep samples per block.
    // This branch therefore returns before the ADPCM parsing and leaves has_samples_per_block
    // false.
    if (f->format_tag == riff::tag_extensible) {
        if (size < riff::fmt_extensible_size || f->cb_size < riff::extensible_cb_size) return false;
        f->valid_bits = load_le16(b + riff::fmt_valid_bits);
        f->channel_mask = load_le32(b + riff::fmt_channel_mask);
        const unsigned char* guid = b + riff::fmt_sub_format;
        // The tag is the GUID's first two bytes, and it counts only when the other 14 match the
        // standard tail.
        f->sub_format_tag = std::memcmp(guid + 2, riff::sub_format_guid_tail, 14) == 0 ? load_le16(guid) : 0;
        if (f->sub_format_tag == riff::tag_ms_adpcm) {
            // The EXTENSIBLE fields take the place of MS ADPCM's table.
            f->coef_count = 7;
            std::memcpy(f->coefs, riff::ms_adpcm_standard_coefs, sizeof riff::ms_adpcm_standard_coefs);
        }
        return true;
    }
    // The field takes bytes 18 and 19, so the extension has to reach 20: a cbSize of at least 2 in
    // a chunk of at least 20 bytes.
    if ((f->format_tag == riff::tag_ima_adpcm || f->format_tag == riff::tag_ms_adpcm) &&
        extension_end >= riff::fmt_samples_per_block + 2) {
        f->has_samples_per_block = true;
        f->samples_per_block = load_le16(b + riff::fmt_samples_per_block);
    }
    if (f->format_tag == riff::tag_ms_adpcm) {
        if (extension_end >= riff::fmt_ms_coefs) {
            std::size_t count = load_le16(b + riff::fmt_ms_coef_count);
            // A 50-byte chunk with a cbSize of 32 ends its extension at 50 and holds (50 - 22) / 4
            // = 7 pairs, so a stored count of 10 is cut to 7. The check above keeps the
            // subtraction from wrapping.
            const std::size_t held = (extension_end - riff::fmt_ms_coefs) / 4;
            if (count > held) count = held;
            // The coefs array has room for this many pairs.
            if (count > riff::ms_adpcm_max_coefs) count = riff::ms_adpcm_max_coefs;
            f->coef_count = static_cast<uint16_t>(count);
            for (std::size_t i = 0; i < count; ++i) {
                f->coefs[i][0] = as_signed16(load_le16(b + riff::fmt_ms_coefs + 4 * i));
                f->coefs[i][1] = as_signed16(load_le16(b + riff::fmt_ms_coefs + 4 * i + 2));
            }
        }
        if (f->coef_count == 0) {  // a header without its table: the standard one
            f->coef_count = 7;
            std::memcpy(f->coefs, riff::ms_adpcm_standard_coefs, sizeof riff::ms_adpcm_standard_coefs);
        }
    }
    return true;
}

// Going by the resolved tag gives an EXTENSIBLE header the same encoding as a plain header with
// that tag and bit depth.
SampleEncoding encoding_of(const FormatChunk& f) { return encoding_for(f.sub_format_tag, f.bits_per_sample); }

Status check_decodable(const FormatChunk& f, SampleEncoding encoding, int32_t* frames_per_block) {
    *frames_per_block = 1;
    if (f.channels == 0 || f.sample_rate == 0 || f.sample_rate > static_cast<uint32_t>(INT32_MAX)) {
        return Status::invalid_header;
    }
    const EncodingDescriptor* d = describe(encoding);
    // An encoding without a descriptor also gets ok here, so callers have to test for an
    // unsupported encoding themselves.
    if (!d || !d->blocks) return Status::ok;
    const int32_t capacity = d->blocks->capacity(f.channels, f.block_align);
    if (capacity == 0 || (d->blocks->needs_coefs && f.coef_count == 0)) return Status::invalid_header;
    // A field below the capacity is accepted and becomes the frame count; one above it would have
    // frames decoded from beyond the block.
    if (f.has_samples_per_block && (f.samples_per_block == 0 || f.samples_per_block > capacity)) {
        return Status::invalid_header;
    }
    *frames_per_block = f.has_samples_per_block ? f.samples_per_block : capacity;
    return Status::ok;
}

// The loop ends by break for a normal finish, a short file and a failed read alike; the code after
// it tells them apart from the layout and the source's state.
Status walk_riff(ByteCursor& in, RiffLayout* layout, bool list_trailing, MetadataCollector* collector) {
    *layout = RiffLayout{};
    unsigned char head[riff::form_header_size];
    if (in.read(head, sizeof head) < sizeof head) {
        return in.failed() ? Status::read_failed : Status::header_truncated;
    }
    if (is_id(head, "RIFF")) {
        layout->container = WavContainer::riff;
    } else if (is_id(head, "RF64")) {
        layout->container = WavContainer::rf64;
    } else if (is_id(head, "BW64")) {
        layout->container = WavContainer::bw64;
    } else {
        return Status::unexpected_layout;
    }
    if (!is_id(head + 8, "WAVE")) return Status::unexpected_layout;
    layout->riff_size_field = load_le32(head + 4);

    // The ds64 table's sizes for chunks other than the form and the data.
    constexpr std::size_t table_max = 8;
    unsigned char table_ids[table_max][4];
    uint64_t table_sizes[table_max];
    std::size_t table_count = 0;

    // Shared by the chunks parsed here. The "fmt " limit of 22 + 4 * 256 = 1046 bytes is the
    // largest, well over the 28 + 8 * 12 = 124 read of a ds64.
    unsigned char buffer[format_chunk_read_max];
    bool past_data = false;    // the walk has gone on past the data chunk
    uint64_t stop_at = 0;      // when listing trailing chunks: where the form ends (0: the end of the file)
    bool form_ended = false;   // the walk stopped at the end that the RIFF size gives
    bool first = true;
    for (;;) {
        // Reached when "fmt " came after the data: with both found and no trailing list wanted,
        // the walk is done.
        if (layout->has_data && layout->format_valid && !(list_trailing && in.seekable())) break;
        // A whole header has to fit in the form: with an end at 100, a position of 93 stops the
        // walk, since 93 + 8 is 101.
        if (past_data && stop_at != 0 && in.position() + riff::chunk_header_size > stop_at) {
            form_ended = true;
            break;
        }
        const uint64_t offset = in.position();
        unsigned char header[riff::chunk_header_size];
        const std::size_t got = in.read(header, sizeof header);
        if (got < sizeof header) break;
        const uint32_t size_field = load_le32(header + 4);
        uint64_t size = size_field;
        // A placeholder whose id is not in the table keeps 0xFFFFFFFF as its size. If the table
        // repeats an id, the last entry wins.
        if (size_field == riff::size_placeholder && layout->has_ds64) {
            if (is_id(header, "data")) {
                size = layout->ds64_data_size;
            } else {
                for (std::size_t i = 0; i < table_count; ++i) {
                    if (std::memcmp(table_ids[i], header, 4) == 0) size = table_sizes[i];
                }
            }
        }
        // Listed before the contents are read, so a chunk that the file cuts short still appears.
        list_chunk(layout, header, offset, size);
        const bool was_first = first;
        first = false;
        std::size_t taken = 0;

        // A ds64 counts only as the first chunk of an RF64 or BW64 form; elsewhere it is treated
        // like an unknown chunk.
        if (was_first && layout->container != WavContainer::riff && is_id(header, "ds64")) {
            const std::size_t want = riff::ds64_size + table_max * riff::ds64_table_entry_size;
            if (!take_chunk(in, size, buffer, want, &taken)) break;
            if (taken >= riff::ds64_size) {
                layout->has_ds64 = true;
                layout->ds64_riff_size = load_le64(buffer + riff::ds64_riff_size);
                layout->ds64_data_size = load_le64(buffer + riff::ds64_data_size);
                layout->ds64_sample_count = load_le64(buffer + riff::ds64_sample_count);
                uint64_t entries = load_le32(buffer + riff::ds64_table_length);
                // The stored count is cut to the entries really read: 52 bytes hold (52 - 28) / 12
                // = 2. As at most 124 bytes are read, this also keeps table_count within
                // table_max.
                const uint64_t held = (taken - riff::ds64_size) / riff::ds64_table_entry_size;
                if (entries > held) entries = held;
                for (std::size_t i = 0; i < entries; ++i) {
                    const unsigned char* e = buffer + riff::ds64_size + i * riff::ds64_table_entry_size;
                    std::memcpy(table_ids[table_count], e, 4);
                    table_sizes[table_count] = load_le64(e + 4);
                    ++table_count;
                }
            }
            continue;
        }
        // The first "fmt " counts; a later one falls through and does not replace it.
        if (is_id(header, "fmt ") && !layout->has_format) {
            if (!take_chunk(in, size, buffer, sizeof buffer, &taken)) {
                layout->has_format = false;
                break;
            }
            layout->has_format = true;
            layout->format_valid = parse_format_chunk(buffer, taken, size_field, &layout->format);
            if (!layout->format_valid) return Status::unexpected_layout;
            continue;
        }
        // A "fact" under 4 bytes falls through to be skipped, and a later, longer one can still be
        // taken.
        if (is_id(header, "fact") && !layout->has_fact && size >= 4) {
            if (!take_chunk(in, size, buffer, 4, &taken)) break;
            layout->has_fact = true;
            layout->fact_sample_length = load_le32(buffer);
            continue;
        }
        if (is_id(header, "data") && !layout->has_data) {
            layout->has_data = true;
            layout->data_offset = offset + riff::chunk_header_size;
            layout->data_size_field = size_field;
            layout->data_size = size;
            // With ds64, a placeholder size is the ds64 value instead.
            if (!(size_field == riff::size_placeholder && layout->has_ds64)) {
                // While no "fmt " has been seen, the block size is unknown and the pipe mark is
                // matched unrounded.
                const uint32_t block_align = layout->format_valid ? layout->format.block_align : 0;
                layout->data_to_end =
                    data_runs_to_end(size_field, layout->data_offset, in, claimed_end(*layout), block_align);
                layout->data_pipe_mark = layout->data_to_end && is_pipe_mark(size_field, block_align);
            }
            // A pipe cannot come back to the data once a later "fmt " has been read.
            if (!layout->format_valid && !in.seekable()) return Status::unexpected_layout;
            if (layout->format_valid && !(list_trailing && in.seekable())) break;
            if (layout->data_to_end) break;  // nothing can follow data that run to the end
            past_data = true;
            const uint64_t end = claimed_end(*layout);
            // An end at or before the data says nothing useful about trailing chunks, so the walk
            // then goes on to the end of the file.
            stop_at = end > layout->data_offset ? end : 0;
            if (!in.skip(padded(size))) break;
            continue;
        }
        if (collector && MetadataCollector::wants(header)) {
            // take() has to leave the source at the next header, because the loop reads one there.
            if (!collector->take(in, header, size, past_data)) break;
            continue;
        }
        if (!in.skip(padded(size))) break;
    }
    // Checked first, so that a read error is not reported as a short file. Once format and data
    // are found, a cut-short trailing chunk does not fail the walk.
    if (in.failed()) return Status::read_failed;
    if (!layout->has_data || !layout->format_valid) {
        const uint64_t end = claimed_end(*layout);
        // Stopping at the form's end, the walk has seen all of the form that
        // the file holds.
        const uint64_t reached = form_ended ? in.size() : in.position();
        // A form that claims to end at 100 is truncated if the walk reached just 80; if it reached
        // 100, the chunks are really absent.
        if (end == 0 || reached < end) return Status::header_truncated;
        return Status::unexpected_layout;
    }
    // After a trailing walk this goes back to the samples. A pipe already stands there, so it is
    // not asked to seek.
    if (in.position() != layout->data_offset && !in.seek(layout->data_offset)) return Status::read_failed;
    return Status::ok;
}

}  // namespace sigkit::internal
