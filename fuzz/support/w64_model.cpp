// The Wave64 walk of the model, worked out on the bytes in memory: the
// form's GUIDs and sizes are spelled out here on their own, not taken from
// the library.

#include <cstring>

#include "fuzz/support/wav_model.hpp"

namespace fuzz {

namespace {

using sigkit::Status;

constexpr uint8_t riff_guid[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                   0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// Starts at the highest byte, so p[0] ends up lowest whatever the host's byte order.
uint64_t u64_le(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

/// The GUID that Wave64 gives a four-character RIFF id.
bool guid_of(const uint8_t* p, const char* id) {
    // These twelve bytes are shared by the chunk and form GUIDs tested here, so the first four
    // alone tell them apart. The "riff" GUID ends differently and is compared whole.
    static const uint8_t tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    return std::memcmp(p, id, 4) == 0 && std::memcmp(p + 4, tail, 12) == 0;
}

}  // namespace

bool model_is_w64(const uint8_t* data, std::size_t size) {
    return size >= 16 && std::memcmp(data, riff_guid, 16) == 0;
}

ModelLayout model_walk_w64(const uint8_t* data, std::size_t size) {
    ModelLayout m;
    m.container = sigkit::WavContainer::w64;
    // 16 bytes of GUID, 8 of size and 16 of form GUID must be there before offsets 16 and 24 are
    // read.
    if (size < 40) {
        m.status = Status::header_truncated;
        return m;
    }
    if (!guid_of(data + 24, "wave")) {
        m.status = Status::unexpected_layout;
        return m;
    }
    const uint64_t form = u64_le(data + 16);
    const uint64_t end = form == 0 || form >= 0x7FFFFFFFFFFFFFFFull ? 0 : form;  // 0: not known
    bool fmt_valid = false, has_data = false, past_data = false;
    uint64_t stop = 0;
    uint64_t reached = size;
    uint64_t pos = 40;
    for (;;) {
        // After the data, only chunks whose header fits inside the form are listed; the test for
        // 24 keeps the subtraction from wrapping.
        if (past_data && stop != 0 && (stop < 24 || pos > stop - 24)) break;
        if (size < 24 || pos > size - 24) break;
        const uint8_t* h = data + pos;
        const uint64_t field = u64_le(h + 16);
        // Listed before the size is judged, so a chunk with a size below 24 still appears, with
        // size 0.
        m.chunks.push_back({std::string(reinterpret_cast<const char*>(h), 4), pos, field < 24 ? 0 : field - 24});
        if (field < 24) {
            if (!(has_data && fmt_valid)) {
                m.status = Status::unexpected_layout;
                return m;
            }
            break;
        }
        // With pos 40 and field 30 the contents start at 64 and hold 6 bytes, and the next chunk
        // starts at 40 + 32 = 72.
        const uint64_t body = pos + 24;
        const uint64_t length = field - 24;
        // The next chunk starts at the next multiple of 8 (saturating).
        const uint64_t next = field > UINT64_MAX - 7 ? UINT64_MAX : pos + (field + 7) / 8 * 8 < pos ? UINT64_MAX
                                                                                                       : pos + (field + 7) / 8 * 8;
        if (guid_of(h, "fmt ") && !m.has_format) {
            const uint64_t want = length < 22 + 4 * 256 ? length : 22 + 4 * 256;
            if (body + want > size) break;
            fmt_valid = model_take_format(&m, data + body, want);
            if (!fmt_valid) return m;
        } else if (guid_of(h, "fact") && !m.has_fact && length >= 4) {
            if (body + 4 > size) break;
            m.has_fact = true;
            m.fact = u32_at(data + body);
        } else if (guid_of(h, "data") && !has_data) {
            has_data = true;
            m.data_offset = body;
            m.data_size = length;
            m.to_end = field >= 0x7FFFFFFFFFFFFFFFull;
            // An open-ended size hides where a next chunk would start, so the walk ends here.
            if (m.to_end) {
                reached = body;
                break;
            }
            past_data = true;
            stop = end > body ? end : 0;
        }
        if (next >= size) break;
        pos = next;
    }
    if (!has_data || !fmt_valid) {
        // A form that claims more than the walk reached was cut short: end 200 in a 120-byte file
        // is truncated, end 120 is a whole form that lacks a chunk.
        m.status = end == 0 || reached < end ? Status::header_truncated : Status::unexpected_layout;
    }
    return m;
}

}  // namespace fuzz
