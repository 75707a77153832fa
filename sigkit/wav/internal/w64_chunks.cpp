#include "sigkit/wav/internal/w64_chunks.hpp"

#include <cstring>

#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

namespace w64 {

bool is_guid(const unsigned char* p, const char* id) {
    return std::memcmp(p, id, 4) == 0 && std::memcmp(p + 4, guid_tail, sizeof guid_tail) == 0;
}

void put_guid(unsigned char* p, const char* id) {
    std::memcpy(p, id, 4);
    std::memcpy(p + 4, guid_tail, sizeof guid_tail);
}

}  // namespace w64

namespace {


/// Where the form's size says the file ends: the size itself, which counts
/// the whole file; 0 for a placeholder (0, or 2^63 - 1 and above).
uint64_t w64_claimed_end(uint64_t form_size) {
    return form_size == 0 || form_size >= w64::to_end_from ? 0 : form_size;
}

}  // namespace

bool starts_w64(const unsigned char* bytes, std::size_t size) {
    return size >= w64::guid_size && std::memcmp(bytes, w64::riff_guid, w64::guid_size) == 0;
}

Status walk_w64(ByteCursor& in, RiffLayout* layout, bool list_trailing) {
    *layout = RiffLayout{};
    layout->container = WavContainer::w64;
    unsigned char head[w64::form_header_size];
    if (in.read(head, sizeof head) < sizeof head) {
        return in.failed() ? Status::read_failed : Status::header_truncated;
    }
    if (!starts_w64(head, sizeof head) || !w64::is_guid(head + 24, "wave")) return Status::unexpected_layout;
    const uint64_t form_end = w64_claimed_end(load_le64(head + 16));

    unsigned char buffer[format_chunk_read_max];
    bool past_data = false;   // the walk has gone on past the data chunk
    uint64_t stop_at = 0;     // when listing trailing chunks: where the form ends (0: the end of the file)
    bool form_ended = false;  // the walk stopped at the end that the form's size gives
    for (;;) {
        if (layout->has_data && layout->format_valid && !(list_trailing && in.seekable())) break;
        if (past_data && stop_at != 0 && in.position() + w64::chunk_header_size > stop_at) {
            form_ended = true;
            break;
        }
        const uint64_t offset = in.position();
        unsigned char header[w64::chunk_header_size];
        if (in.read(header, sizeof header) < sizeof header) break;
        const uint64_t size_field = load_le64(header + w64::guid_size);
        list_chunk(layout, header, offset, size_field < w64::chunk_header_size ? 0 : size_field - w64::chunk_header_size);
        if (size_field < w64::chunk_header_size) {
            // No size to go on by: the walk cannot reach what follows.
            if (layout->has_data && layout->format_valid) break;
            return in.failed() ? Status::read_failed : Status::unexpected_layout;
        }
        const uint64_t size = size_field - w64::chunk_header_size;
        const uint64_t body = offset + w64::chunk_header_size;
        // The contents and the alignment after them.
        uint64_t rest = w64::aligned(size_field) - w64::chunk_header_size;

        if (w64::is_guid(header, "fmt ") && !layout->has_format) {
            const std::size_t want = size < sizeof buffer ? static_cast<std::size_t>(size) : sizeof buffer;
            if (in.read(buffer, want) < want) break;
            rest -= want;
            layout->has_format = true;
            layout->format_valid = parse_format_chunk(
                buffer, want, size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size), &layout->format);
            if (!layout->format_valid) return Status::unexpected_layout;
        } else if (w64::is_guid(header, "fact") && !layout->has_fact && size >= 4) {
            if (in.read(buffer, 4) < 4) break;
            rest -= 4;
            layout->has_fact = true;
            layout->fact_sample_length = load_le32(buffer);
        } else if (w64::is_guid(header, "data") && !layout->has_data) {
            layout->has_data = true;
            layout->data_offset = body;
            layout->data_size = size;
            layout->data_size_field = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
            layout->data_to_end = size_field >= w64::to_end_from;
            if (!layout->format_valid && !in.seekable()) return Status::unexpected_layout;
            if (layout->format_valid && !(list_trailing && in.seekable())) break;
            if (layout->data_to_end) break;  // nothing can follow data that run to the end
            past_data = true;
            stop_at = form_end > body ? form_end : 0;
        }
        if (!in.skip(rest)) break;
    }
    if (in.failed()) return Status::read_failed;
    if (!layout->has_data || !layout->format_valid) {
        const uint64_t reached = form_ended ? in.size() : in.position();
        if (form_end == 0 || reached < form_end) return Status::header_truncated;
        return Status::unexpected_layout;
    }
    if (in.position() != layout->data_offset && !in.seek(layout->data_offset)) return Status::read_failed;
    return Status::ok;
}

Status walk_wave(ByteCursor& in, RiffLayout* layout, bool list_trailing, MetadataCollector* collector) {
    unsigned char first[w64::guid_size];
    const std::size_t got = in.read(first, sizeof first);
    in.unread(first, got);
    if (in.failed()) {
        *layout = RiffLayout{};
        return Status::read_failed;
    }
    return starts_w64(first, got) ? walk_w64(in, layout, list_trailing) : walk_riff(in, layout, list_trailing, collector);
}

}  // namespace sigkit::internal
