#include "sigkit/aiff/internal/chunk_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal::aiff {

namespace {

/// A FORM size that tells nothing (a writer that could not seek back):
/// the walk then runs to the end of the file.
bool placeholder_size(uint32_t size) { return size == 0 || size == 0xFFFFFFFFu; }

/// The LIST/INFO id a text chunk's text is kept under, or null for a chunk
/// that is not one.
const char* text_chunk_tag(const unsigned char* id) {
    if (is_id(id, "NAME")) return "INAM";
    if (is_id(id, "AUTH")) return "IART";
    if (is_id(id, "ANNO")) return "ICMT";
    if (is_id(id, "(c) ")) return "ICOP";
    return nullptr;
}

/// Reads a text chunk's `size` bytes as a tag `id`, a piece at a time, so
/// that what is kept never exceeds what the input holds. ok, or the walk's
/// status for an input that ends or fails first; out_of_memory.
Status read_text_chunk(ByteCursor& in, const char* id, uint32_t size, AudioMetadata* metadata) {
    try {
        std::string text;
        char piece[4096];
        for (uint32_t left = size; left > 0;) {
            const std::size_t want = std::min<std::size_t>(left, sizeof piece);
            const std::size_t got = in.read(piece, want);
            text.append(piece, got);
            if (got < want) return in.failed() ? Status::read_failed : Status::header_truncated;
            left -= static_cast<uint32_t>(got);
        }
        // The NULs that end or pad a stored string are not text.
        while (!text.empty() && text.back() == '\0') text.pop_back();
        metadata->tags.push_back({id, std::move(text)});
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
    return Status::ok;
}

}  // namespace

Status walk_aiff(ByteCursor& in, AiffLayout* layout, AudioMetadata* metadata) {
    *layout = AiffLayout{};
    unsigned char form[form_header_size];
    const std::size_t got = in.read(form, sizeof form);
    if (got < sizeof form) {
        if (in.failed()) return Status::read_failed;
        return std::memcmp(form, "FORM", std::min<std::size_t>(got, 4)) == 0 ? Status::header_truncated
                                                                              : Status::unexpected_layout;
    }
    if (!is_id(form, "FORM") || !(is_id(form + 8, "AIFF") || is_id(form + 8, "AIFC"))) {
        return Status::unexpected_layout;
    }
    layout->aifc = is_id(form + 8, "AIFC");
    layout->form_size = load_be32(form + 4);
    const bool form_known = !placeholder_size(layout->form_size);
    const uint64_t form_end = chunk_header_size + uint64_t{layout->form_size};
    bool ran_out = false;  // the file ended before the form did

    uint64_t at = form_header_size;
    for (;;) {
        if (form_known && at + chunk_header_size > form_end) break;
        if (in.seekable() && at + chunk_header_size > in.size()) {
            ran_out = !form_known || at < form_end;
            break;
        }
        unsigned char header[chunk_header_size];
        if (in.read(header, sizeof header) < sizeof header) {
            if (in.failed()) return Status::read_failed;
            ran_out = !form_known || at < form_end;
            break;
        }
        const uint32_t size = load_be32(header + 4);
        if (layout->chunk_count < aiff_listed_chunks_max) {
            AiffChunk& chunk = layout->chunks[layout->chunk_count];
            std::memcpy(chunk.id, header, 4);
            chunk.id[4] = '\0';
            chunk.offset = static_cast<int64_t>(at);
            chunk.size = size;
        }
        ++layout->chunk_count;
        const uint64_t body = at + chunk_header_size;
        const uint64_t next = body + size + (size & 1);
        uint64_t used = 0;  // body bytes read here

        if (is_id(header, "COMM") && !layout->has_comm) {
            unsigned char bytes[comm_read_max];
            const std::size_t want = std::min<std::size_t>(size, sizeof bytes);
            if (in.read(bytes, want) < want) return in.failed() ? Status::read_failed : Status::header_truncated;
            used = want;
            if (!parse_comm(bytes, want, layout->aifc, &layout->comm)) return Status::unexpected_layout;
            layout->has_comm = true;
        } else if (is_id(header, "SSND") && !layout->has_ssnd) {
            if (size < ssnd_header_size) return Status::invalid_header;
            unsigned char bytes[ssnd_header_size];
            if (in.read(bytes, sizeof bytes) < sizeof bytes) {
                return in.failed() ? Status::read_failed : Status::header_truncated;
            }
            used = sizeof bytes;
            layout->ssnd_offset = load_be32(bytes + ssnd_offset);
            layout->ssnd_block_size = load_be32(bytes + ssnd_block_size);
            if (layout->ssnd_offset > size - ssnd_header_size) return Status::invalid_header;
            layout->has_ssnd = true;
            layout->data_offset = body + ssnd_header_size + layout->ssnd_offset;
            layout->data_bytes = size - ssnd_header_size - layout->ssnd_offset;
            if (!in.seekable()) {
                // A pipe cannot come back to the samples: they are read now.
                if (!layout->has_comm) return Status::unexpected_layout;
                if (!in.skip(layout->ssnd_offset)) {
                    return in.failed() ? Status::read_failed : Status::header_truncated;
                }
                return Status::ok;
            }
        } else if (is_id(header, "FVER") && !layout->has_fver && size >= fver_size) {
            unsigned char bytes[fver_size];
            if (in.read(bytes, sizeof bytes) < sizeof bytes) {
                return in.failed() ? Status::read_failed : Status::header_truncated;
            }
            used = sizeof bytes;
            layout->has_fver = true;
            layout->fver = load_be32(bytes);
        } else if (const char* tag = metadata != nullptr ? text_chunk_tag(header) : nullptr) {
            if (size > metadata_chunk_max) {
                try {
                    metadata->skipped.emplace_back(reinterpret_cast<const char*>(header), 4);
                } catch (const std::bad_alloc&) {
                    return Status::out_of_memory;
                }
            } else {
                const Status kept = read_text_chunk(in, tag, size, metadata);
                if (kept != Status::ok && kept != Status::header_truncated) return kept;
                used = size;
                // A text chunk cut short by the end of the file is left out,
                // and the walk ends as it ends at any chunk past the end.
                if (kept == Status::header_truncated && !in.seekable()) {
                    ran_out = true;
                    break;
                }
            }
        }

        if (in.seekable()) {
            // A chunk that runs past the end ends the walk at the top.
            at = next;
            if (at <= in.size() && !in.seek(at)) return Status::read_failed;
        } else {
            if (!in.skip(next - body - used)) {
                if (in.failed()) return Status::read_failed;
                ran_out = true;
                break;
            }
            at = next;
        }
    }
    if (!layout->has_comm || !layout->has_ssnd) {
        return ran_out ? Status::header_truncated : Status::unexpected_layout;
    }
    // A seekable walk went on past the samples: back to the first one (or
    // to the end, when the file stops before it).
    if (!in.seek(std::min(layout->data_offset, in.size()))) return Status::read_failed;
    return Status::ok;
}

void list_chunks(const AiffLayout& layout, AiffInfo* info) {
    *info = AiffInfo{};
    info->aifc = layout.aifc;
    // The five bytes include the terminator. This is the type shown until describe_format stores
    // the one from COMM.
    std::memcpy(info->compression_type, "NONE", 5);
    info->ssnd_offset = layout.ssnd_offset;
    info->ssnd_block_size = layout.ssnd_block_size;
    info->data_offset = static_cast<int64_t>(layout.data_offset);
    info->format_version = layout.fver;
    info->chunk_count = layout.chunk_count;
    std::memcpy(info->chunks, layout.chunks, sizeof info->chunks);
}

Status describe_aiff(const AiffLayout& layout, const ByteCursor& in, AiffInfo* info) {
    list_chunks(layout, info);
    const Status status = describe_format(layout.comm, info);
    if (status != Status::ok) return status;
    const int64_t declared = info->declared_frames;
    if (info->encoding == SampleEncoding::unsupported) {
        info->frame_count = declared;
        return Status::ok;
    }
    const auto frame_bytes = static_cast<uint64_t>(info->channel_count) * static_cast<uint64_t>(info->bytes_per_sample);
    uint64_t bytes = layout.data_bytes;
    if (in.seekable()) {
        const uint64_t present = in.size() > layout.data_offset ? in.size() - layout.data_offset : 0;
        bytes = std::min(bytes, present);
    }
    const auto held = static_cast<int64_t>(bytes / frame_bytes);
    info->frame_count = std::min(declared, held);
    info->truncated = declared > held;
    return Status::ok;
}

Status read_aiff_header(ByteCursor& in, AiffInfo* info, AudioMetadata* metadata) {
    AiffLayout layout;
    Status status = walk_aiff(in, &layout, metadata);
    if (status == Status::ok) status = describe_aiff(layout, in, info);
    if (status != Status::ok) {
        list_chunks(layout, info);
        if (status == Status::read_failed) errno = in.saved_errno();
    }
    return status;
}

}  // namespace sigkit::internal::aiff
