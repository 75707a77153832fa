/*
 * Works out from a whole input in memory the result a WAV reader must produce, addressing fields
 * and samples by position. model_read_wav runs a chunk walk, turns the "fmt " bytes it found into
 * a ModelFormat, derives the frames per block and the bytes of data present, then decodes them
 * into interleaved doubles. model_classic takes the same facts from fixed offsets, or from
 * model_walk when the expected ids are not there. The walk keeps a pointer into the input instead
 * of a copy of "fmt ", so the input must outlive the ModelLayout. A non-ok walk status ends both
 * paths before that pointer is used.
 */
#include "fuzz/support/wav_model.hpp"

#include <cstring>

#include "sigkit/wav/internal/seam.hpp"

namespace fuzz {

namespace riff = sigkit::internal::riff;
using sigkit::SampleEncoding;
using sigkit::Status;

namespace {

// The low half is stored first. The cast comes before the shift so that the high half is shifted
// in 64 bits.
uint64_t u64_at(const uint8_t* p) { return u32_at(p) | static_cast<uint64_t>(u32_at(p + 4)) << 32; }

// Chunk contents are padded to an even length, so 5 takes 6 bytes. UINT64_MAX is odd and would
// wrap to 0, making a huge chunk look empty, so it stays as it is.
uint64_t padded(uint64_t n) { return n == UINT64_MAX ? n : n + (n & 1); }

/// `a + b`, saturating.
uint64_t plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

/// sox's data size for a pipe: 0x7FFFF000 in whole blocks.
bool sox_pipe_mark(uint32_t field, uint32_t block_align) {
    // With a block of 6 bytes, 2147479552 % 6 is 4, so the mark is 2147479548. A block size of 0
    // takes the plain constant, which avoids a remainder by zero.
    return field == (block_align == 0 ? 0x7FFFF000u : 0x7FFFF000u - 0x7FFFF000u % block_align);
}

// What the form header says, completed by a leading ds64 chunk during the walk; claimed_end gives
// a different answer once has_ds64 is set.
struct Form {
    sigkit::WavContainer container;
    uint32_t riff_field;
    bool has_ds64 = false;
    uint64_t ds64_riff = 0;
    /// Where the form's size says the file ends; 0 for a placeholder.
    uint64_t claimed_end() const {
        uint64_t s = riff_field;
        if (container != sigkit::WavContainer::riff && s == 0xFFFFFFFFu) {
            // Without a ds64 the real size is unknown, and a size within 8 of the maximum would
            // wrap in the addition below; both count as a placeholder.
            if (!has_ds64 || ds64_riff > UINT64_MAX - 8) return 0;
            s = ds64_riff;
        } else if (s == 0 || s == 0xFFFFFFFFu) {
            return 0;
        }
        // The stored size leaves out the 8 bytes of the id and the size field: 36 means the file
        // ends at 44.
        return s + 8;
    }
};

}  // namespace

ModelLayout model_walk(const uint8_t* data, std::size_t size, bool stop_at_data) {
    ModelLayout m;
    if (size < riff::form_header_size) {
        m.status = Status::header_truncated;
        return m;
    }
    Form form{sigkit::WavContainer::riff, u32_at(data + 4)};
    if (id_at(data, "RF64")) {
        form.container = sigkit::WavContainer::rf64;
    } else if (id_at(data, "BW64")) {
        form.container = sigkit::WavContainer::bw64;
    } else if (!id_at(data, "RIFF") || !id_at(data + 8, "WAVE")) {
        m.status = Status::unexpected_layout;
        return m;
    }
    // The test above looks at "WAVE" for RIFF only, so the RF64 and BW64 forms still need it here.
    if (!id_at(data + 8, "WAVE")) {
        m.status = Status::unexpected_layout;
        return m;
    }
    m.container = form.container;
    uint64_t ds64_data = 0;
    // Sizes from the ds64 for chunks other than "data", used when such a chunk's own field is
    // 0xFFFFFFFF.
    std::vector<std::pair<std::string, uint64_t>> table;
    bool fmt_valid = false, has_data = false, past_data = false;
    uint64_t stop = 0;  // while listing after the data: where the form ends, 0 for the end of the file
    uint64_t pos = riff::form_header_size;
    uint64_t reached = size;  // where the walk stopped, when it did not find both chunks
    bool first = true;
    for (;;) {
        // Reached when the data chunk came before "fmt ": the walk went past the data to find the
        // format and can end now.
        if (has_data && fmt_valid && stop_at_data) break;
        // Bytes after the end the form claims are not listed as chunks, even if they look like
        // them.
        if (past_data && stop != 0 && plus(pos, 8) > stop) break;
        if (plus(pos, 8) > size) break;
        const uint8_t* h = data + pos;
        const std::string id(reinterpret_cast<const char*>(h), 4);
        const uint32_t field = u32_at(h + 4);
        uint64_t length = field;
        // 0xFFFFFFFF sends the lookup to the ds64. If the table repeats an id the last entry wins;
        // if it lacks the id, the length stays 0xFFFFFFFF.
        if (field == 0xFFFFFFFFu && form.has_ds64) {
            if (id == "data") {
                length = ds64_data;
            } else {
                for (const auto& entry : table) {
                    if (entry.first == id) length = entry.second;
                }
            }
        }
        // Listed before the contents are checked, so a chunk that runs past the end of the file
        // still appears with its declared length.
        m.chunks.push_back({id, pos, length});
        const uint64_t body = pos + 8;
        const uint64_t next = plus(body, padded(length));
        const bool was_first = first;
        first = false;
        const bool whole = next <= size;  // the chunk and its pad byte are in the file
        // A ds64 counts only as the very first chunk of an RF64 or BW64 form; anywhere else it is
        // listed and skipped.
        if (was_first && form.container != sigkit::WavContainer::riff && id == "ds64") {
            // At most 124 bytes are looked at: 28 fixed ones and 8 table entries of 12. Later
            // entries are ignored.
            const uint64_t want = length < 28 + 8 * 12 ? length : 28 + 8 * 12;
            if (!whole || body + want > size) break;
            if (want >= 28) {
                form.has_ds64 = true;
                form.ds64_riff = u64_at(data + body);
                ds64_data = u64_at(data + body + 8);
                uint64_t entries = u32_at(data + body + 24);
                // The stored count is cut to the entries that fit: with 52 bytes, (52 - 28) / 12
                // leaves 2.
                if (entries > (want - 28) / 12) entries = (want - 28) / 12;
                for (uint64_t e = 0; e < entries; ++e) {
                    const uint8_t* p = data + body + 28 + 12 * e;
                    table.emplace_back(std::string(reinterpret_cast<const char*>(p), 4), u64_at(p + 4));
                }
            }
        } else if (id == "fmt " && !m.has_format) {
            // The cap of 1046 bytes leaves room for 256 four-byte coefficient pairs after the
            // first 22 bytes. A longer chunk is still skipped by its full length.
            const uint64_t want = length < 22 + 4 * 256 ? length : 22 + 4 * 256;
            if (!whole || body + want > size) break;
            fmt_valid = model_take_format(&m, data + body, want);
            // model_take_format has already set the status, and returning here keeps the
            // missing-chunk rule after the loop from replacing it.
            if (!fmt_valid) return m;
        } else if (id == "fact" && !m.has_fact && length >= 4) {
            if (!whole) break;
            m.has_fact = true;
            m.fact = u32_at(data + body);
        } else if (id == "data" && !has_data) {
            // Unlike "fmt " and "fact", the data chunk is accepted when the file ends inside it;
            // model_read_wav later cuts the size to the bytes present.
            has_data = true;
            m.data_offset = body;
            m.data_field = field;
            m.data_size = length;
            // A size taken from the ds64 is a real one, so neither the pipe mark nor the
            // read-to-end rule applies to it.
            if (!(field == 0xFFFFFFFFu && form.has_ds64)) {
                const uint64_t end = form.claimed_end();
                // If "fmt " has not been seen yet, the block size is unknown and the mark is
                // compared as the unrounded constant.
                const uint32_t align = fmt_valid ? u16_at(m.fmt + 12) : 0;
                // The field's value alone is not enough: the form must end exactly where the data
                // would, and the file must be shorter than that.
                m.pipe_mark = sox_pipe_mark(field, align) && end == body + field + (field & 1) && size < end;
                // A size of 0 means "to the end" only if bytes follow and the form claims none of
                // them. With the contents at 44, a RIFF size of 36 ends at 44 and the rest is
                // data; a size of 60 ends at 68, so the chunk is really empty and others may
                // follow.
                m.to_end = field == 0xFFFFFFFFu || (field == 0 && size > body && (end == 0 || end <= body)) ||
                           m.pipe_mark;
            }
            if (fmt_valid && stop_at_data) break;
            // The rest of the file belongs to the data, so no chunk can be looked for in it. A
            // "fmt " not seen by now counts as missing, judged from the start of the data.
            if (m.to_end) {
                reached = body;
                break;
            }
            past_data = true;
            const uint64_t end = form.claimed_end();
            // A claimed end that does not lie past the data's start gives no limit, and the
            // listing runs to the end of the file.
            stop = end > body ? end : 0;
        }
        // Checked after the chunk was handled, so a cut data chunk is recorded before the walk
        // ends. A saturated sum also stops here.
        if (next > size) break;
        pos = next;
    }
    if (!has_data || !fmt_valid) {
        // Tells a cut file from a complete one that lacks a chunk. A 40-byte file claiming 100 is
        // header_truncated; one claiming 40 is unexpected_layout. With no usable claim it counts
        // as cut.
        m.status = form.claimed_end() == 0 || reached < form.claimed_end() ? Status::header_truncated
                                                                           : Status::unexpected_layout;
    }
    return m;
}

bool model_take_format(ModelLayout* m, const uint8_t* fmt, uint64_t want) {
    // Set even when the check below fails, so has_format alone does not mean the fields can be
    // read.
    m->has_format = true;
    m->fmt = fmt;
    m->fmt_size = static_cast<std::size_t>(want);
    const bool extensible = want >= 2 && u16_at(fmt) == 0xFFFE;
    // The plain form needs 16 bytes. The extensible one needs 40 and an extension length of at
    // least 22, and that length is read only once 40 bytes are known to be there.
    const bool valid = want >= 16 && !(extensible && (want < 40 || u16_at(fmt + 16) < 22));
    if (!valid) m->status = Status::unexpected_layout;
    return valid;
}

SampleEncoding model_encoding(uint32_t tag, uint32_t bits) {
    if (tag == 1) {
        // PCM widths round up to whole bytes: 12 bits are read as pcm_s16. A width of 0, or one
        // above 32, is unsupported.
        const uint32_t bytes = (bits + 7) / 8;
        if (bytes == 1) return SampleEncoding::pcm_u8;
        if (bytes == 2) return SampleEncoding::pcm_s16;
        if (bytes == 3) return SampleEncoding::pcm_s24;
        if (bytes == 4) return SampleEncoding::pcm_s32;
        return SampleEncoding::unsupported;
    }
    if (tag == 3) return bits == 32 ? SampleEncoding::float32 : bits == 64 ? SampleEncoding::float64 : SampleEncoding::unsupported;
    if (tag == 7) return SampleEncoding::mulaw;
    if (tag == 6) return SampleEncoding::alaw;
    if (tag == 0x11) return SampleEncoding::ima_adpcm;
    if (tag == 2) return SampleEncoding::ms_adpcm;
    return SampleEncoding::unsupported;
}

// Needs the lengths model_take_format enforces: 16 bytes, or 40 for the extensible tag, since
// those fields are read without a further check.
ModelFormat model_format(const uint8_t* f, std::size_t size) {
    ModelFormat m;
    m.tag = u16_at(f);
    m.channels = u16_at(f + 2);
    m.rate = u32_at(f + 4);
    m.block_align = u16_at(f + 12);
    m.bits = u16_at(f + 14);
    m.sub_tag = m.tag;
    m.valid_bits = m.bits;
    // End of the usable extension: 18 plus its stored length, but no further than the bytes
    // present. A stored 32 gives 50 in a 50-byte chunk and 20 in a 20-byte one; 0 means there is
    // no length field.
    const std::size_t extension_end = size >= 18 ? (18 + u16_at(f + 16) < size ? 18 + u16_at(f + 16) : size) : 0;
    if (m.tag == 0xFFFE) {
        m.valid_bits = u16_at(f + 18);
        m.channel_mask = u32_at(f + 20);
        static const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // The two bytes at 24 count as a tag only if the 14 after them match; otherwise sub_tag is
        // 0, which model_encoding makes unsupported.
        m.sub_tag = std::memcmp(f + 26, tail, 14) == 0 ? u16_at(f + 24) : 0;
    } else if ((m.tag == 0x11 || m.tag == 2) && extension_end >= 20) {
        m.has_samples_per_block = true;
        m.samples_per_block = u16_at(f + 18);
    }
    // In the extensible form no coefficients are read from the chunk, so MS ADPCM gets the
    // built-in seven pairs.
    if (m.tag == 0xFFFE && m.sub_tag == 2) m.coefs = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    if (m.tag == 2) {
        std::size_t count = extension_end >= 22 ? u16_at(f + 20) : 0;
        // The stored count cannot reach past the extension: an end at 50 allows (50 - 22) / 4 = 7
        // pairs.
        if (extension_end >= 22 && count > (extension_end - 22) / 4) count = (extension_end - 22) / 4;
        for (std::size_t i = 0; i < count; ++i) {
            m.coefs.push_back(s16_at(f + 22 + 4 * i));
            m.coefs.push_back(s16_at(f + 24 + 4 * i));
        }
        // decode_ms falls back to the last pair, so the list must not be empty for this encoding.
        if (m.coefs.empty()) m.coefs = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    }
    m.encoding = model_encoding(m.sub_tag, m.bits);
    return m;
}

double model_mulaw(uint8_t byte) {
    const uint32_t u = ~static_cast<uint32_t>(byte) & 0x7Fu;  // exponent and mantissa
    // The bias 0x84 is added before the shift and taken off after it. Byte 0x80 gives u = 0x7F,
    // (120 + 132) << 7 = 32256, less 132 is 32124; byte 0xFF gives 0. A set top bit in the stored
    // byte means positive.
    const int32_t magnitude = static_cast<int32_t>((((u & 0x0Fu) << 3) + 0x84u) << (u >> 4)) - 0x84;
    return ((byte & 0x80u) ? magnitude : -magnitude) / 32768.0;
}

double model_alaw(uint8_t byte) {
    const uint32_t v = (static_cast<uint32_t>(byte) ^ 0x55u) & 0x7Fu;  // even bits are sent inverted
    const uint32_t exponent = v >> 4, mantissa = v & 0x0Fu;
    // Exponent 0 has no implied leading bit and is not shifted. Byte 0xD5 gives the smallest
    // positive value, 8; byte 0xAA has exponent 7 and mantissa 15, so (240 + 264) << 6 = 32256.
    const int32_t magnitude = static_cast<int32_t>(exponent == 0 ? (mantissa << 4) + 8
                                                                 : ((mantissa << 4) + 0x108u) << (exponent - 1));
    return ((byte & 0x80u) ? magnitude : -magnitude) / 32768.0;
}

double model_sample(SampleEncoding e, const uint8_t* p) {
    switch (e) {
        case SampleEncoding::pcm_u8: return (p[0] - 128) / 128.0;
        case SampleEncoding::pcm_s16: return s16_at(p) / 32768.0;
        case SampleEncoding::pcm_s24: {
            int32_t v = static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16);
            // The three bytes fill only the low 24 bits, so the sign is restored by hand: FF FF FF
            // is 16777215, less 16777216 is -1.
            if (v >= 0x800000) v -= 0x1000000;
            return v / 8388608.0;
        }
        case SampleEncoding::pcm_s32: return s32_at(p) / 2147483648.0;
        case SampleEncoding::float32: {
            const uint32_t bits = u32_at(p);
            float f;
            // Copies the bit pattern, with no scaling or clamping, so values outside -1 to 1 come
            // through as stored.
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case SampleEncoding::float64: {
            const uint64_t bits = u64_at(p);
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        case SampleEncoding::mulaw: return model_mulaw(p[0]);
        case SampleEncoding::alaw: return model_alaw(p[0]);
        // ADPCM codes depend on the samples before them and cannot be decoded alone;
        // model_read_wav sends those blocks to decode_ima and decode_ms.
        default: return 0.0;
    }
}

// Updates both values in place. The index must be within 0 to 88 on entry, and the clamps at the
// end keep it so for the next code.
void model_ima_step(int32_t* predictor, int32_t* index, uint32_t code) {
    static const int32_t steps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
        31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
        130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
        544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
        2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
        9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int32_t moves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    const int32_t step = steps[*index];
    // Each part is cut to an integer on its own, and the sum must stay that way to match bit for
    // bit. Step 7 with code 7 gives 0 + 7 + 3 + 1 = 11, while 15 * 7 / 8 would give 13.
    int32_t delta = step >> 3;
    if (code & 4) delta += step;
    if (code & 2) delta += step >> 1;
    if (code & 1) delta += step >> 2;
    *predictor += (code & 8) ? -delta : delta;
    if (*predictor < -32768) *predictor = -32768;
    if (*predictor > 32767) *predictor = 32767;
    *index += moves[code & 7];
    if (*index < 0) *index = 0;
    if (*index > 88) *index = 88;
}

namespace {

/// The fields read_wav refuses that the per-encoding readers refuse too: a
/// rate of 0 or past 2^31 - 1, an IMA ADPCM samples-per-block field of 0.
ModelClassic classic_checked(ModelClassic m) {
    const ModelFormat& f = m.format;
    if (f.rate == 0 || f.rate > 0x7FFFFFFFu ||
        (f.encoding == SampleEncoding::ima_adpcm && f.has_samples_per_block && f.samples_per_block == 0)) {
        // Both paths arrive here with the status still ok, so this does not hide an earlier
        // failure.
        m.status = Status::invalid_header;
    }
    return m;
}

}  // namespace

ModelClassic model_classic(const uint8_t* data, std::size_t size, std::size_t header_size,
                           const std::vector<std::pair<std::size_t, const char*>>& ids, std::size_t fmt_size,
                           std::size_t fact_at, std::size_t data_size_at) {
    ModelClassic m;
    bool fixed = size >= header_size;
    // The && stops id_at from being called once a test has failed, so a file shorter than the
    // header is not read at these offsets.
    for (const auto& id : ids) fixed = fixed && id_at(data + id.first, id.second);
    if (!fixed) {
        const ModelLayout walk = model_walk(data, size, true);
        m.status = walk.status;
        if (walk.status != Status::ok) return m;
        m.format = model_format(walk.fmt, walk.fmt_size);
        m.has_fact = walk.has_fact;
        m.fact = walk.fact;
        m.data_offset = walk.data_offset;
        m.data_field = walk.data_field;
        m.data_size = walk.data_size;
        m.to_end = walk.to_end;
        m.pipe_mark = walk.pipe_mark;
        return classic_checked(m);
    }
    m.fixed = true;
    // The contents of "fmt " start after the 12-byte form header and the chunk's own 8 bytes.
    const uint8_t* f = data + 20;
    ModelFormat& format = m.format;
    format.tag = u16_at(f);
    format.sub_tag = format.tag == 0xFFFE ? 0 : format.tag;  // no room for a sub-format here
    format.channels = u16_at(f + 2);
    format.rate = u32_at(f + 4);
    format.block_align = u16_at(f + 12);
    format.bits = u16_at(f + 14);
    // fmt_size is the length the caller's layout prescribes, not one read from the file.
    if (fmt_size >= 20) {
        format.has_samples_per_block = true;
        format.samples_per_block = u16_at(f + 18);
    }
    format.encoding = model_encoding(format.sub_tag, format.bits);
    // An offset of 0 stands for a layout without a "fact" chunk.
    if (fact_at) {
        m.has_fact = true;
        m.fact = u32_at(data + fact_at);
    }
    m.data_offset = header_size;
    m.data_field = u32_at(data + data_size_at);
    m.data_size = m.data_field;
    const uint32_t riff = u32_at(data + 4);
    // Decides whether a data size of 0 is meant. With a 44-byte header, a RIFF size of 50 claims
    // bytes up to 58 and the data is empty; 36 claims none, so any bytes present are data.
    const bool riff_claims = riff != 0 && riff != 0xFFFFFFFFu && uint64_t{riff} + 8 > header_size;
    const uint64_t marked_end = header_size + m.data_field + (m.data_field & 1);
    m.pipe_mark = sox_pipe_mark(m.data_field, format.block_align) && uint64_t{riff} + 8 == marked_end &&
                  size < marked_end;
    m.to_end = m.data_field == 0xFFFFFFFFu || (m.data_field == 0 && size > header_size && !riff_claims) ||
               m.pipe_mark;
    return classic_checked(m);
}

ModelCount model_count(uint64_t declared, uint64_t present, bool to_end) {
    const uint64_t limit = 0x7FFFFFFFu;
    if (to_end) return {present > limit ? Status::too_large : Status::ok, present > limit ? limit : present};
    // Truncation is tested before the limit: 3000000000 declared with 5 present is data_truncated
    // with 5, not too_large. Once the limit's worth is present, a larger declared count is
    // too_large instead.
    if (present < declared && present < limit) return {Status::data_truncated, present};
    if (declared > limit) return {Status::too_large, limit};
    return {Status::ok, declared};
}

Status model_format_status(const ModelFormat& f, SampleEncoding encoding, uint32_t channels) {
    // Linear PCM of a width no reader decodes is read at the reader's width.
    if (f.encoding == SampleEncoding::unsupported) {
        return f.sub_tag == 1 ? Status::format_mismatch : Status::unsupported_encoding;
    }
    bool width = true;
    // PCM and float widths already went into the choice of encoding. These tags are accepted at
    // any width there, so the width is checked here.
    if (encoding == SampleEncoding::mulaw || encoding == SampleEncoding::alaw) width = f.bits == 8;
    if (encoding == SampleEncoding::ima_adpcm) width = f.bits == 4;
    return f.encoding == encoding && f.channels == channels && width ? Status::ok : Status::format_mismatch;
}

namespace {

/// Frames of an ADPCM block whose codes lie in its first `bytes` bytes.
int64_t adpcm_frames(SampleEncoding e, int64_t ch, int64_t bytes, int64_t per_block) {
    int64_t frames;
    if (e == SampleEncoding::ima_adpcm) {
        if (bytes < 4 * ch) return 0;
        // Frame f >= 1 needs byte (f - 1) / 2 of the last channel's four in
        // its group: 4ch + ((f - 1) / 8) * 4ch + 4(ch - 1) + ((f - 1) % 8) / 2.
        frames = 1;
        // Channels are interleaved in groups of four bytes, so a cut block holds a frame only if
        // the last channel's code is present. For 14 stereo bytes, frames 1 to 4 need bytes 12,
        // 12, 13 and 13 and frame 5 needs byte 14, so 5 frames are kept.
        while (frames < per_block) {
            const int64_t f = frames;
            const int64_t need = 4 * ch + ((f - 1) / 8) * 4 * ch + 4 * (ch - 1) + ((f - 1) % 8) / 2;
            if (need >= bytes) break;
            ++frames;
        }
        return frames;
    }
    if (bytes < 7 * ch) return 0;
    frames = per_block < 2 ? per_block : 2;  // the block header holds two frames
    // For 8 mono bytes, nibbles 0 and 1 lie in byte 7 and nibble 2 would need byte 8, which gives
    // 4 frames.
    while (frames < per_block) {
        // Frame f's last nibble is nibble (f - 2) * ch + ch - 1.
        const int64_t nibble = (frames - 2) * ch + ch - 1;
        if (7 * ch + nibble / 2 >= bytes) break;
        ++frames;
    }
    return frames;
}

void decode_ima(const uint8_t* block, int64_t ch, int64_t frames, std::vector<double>* out) {
    if (frames == 0) return;  // not even the block headers are there
    const std::size_t first = out->size();
    // Channels are decoded one after another but stored interleaved, so the block's room is made
    // first and filled by position.
    out->resize(first + static_cast<std::size_t>(frames * ch));
    for (int64_t c = 0; c < ch; ++c) {
        // Each block restarts the decoder from its header, and the stored predictor is itself
        // frame 0, so codes begin at frame 1.
        int32_t predictor = s16_at(block + 4 * c);
        // The index is a raw byte, and a value above 88 would read past the step table.
        int32_t index = block[4 * c + 2] > 88 ? 88 : block[4 * c + 2];
        for (int64_t f = 0; f < frames; ++f) {
            if (f > 0) {
                // Code f - 1 of the channel: group (f - 1) / 8 of four bytes
                // per channel, two codes a byte, the earlier one low.
                const uint8_t byte = block[4 * ch + ((f - 1) / 8) * 4 * ch + 4 * c + ((f - 1) % 8) / 2];
                model_ima_step(&predictor, &index, (f - 1) % 2 == 0 ? byte & 0x0Fu : static_cast<uint32_t>(byte >> 4));
            }
            (*out)[first + static_cast<std::size_t>(f * ch + c)] = predictor / 32768.0;
        }
    }
}

// Rounds down, where C++ division rounds toward zero: -1 gives -1, -256 gives -1 and -257 gives
// -2.
int64_t floor256(int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

void decode_ms(const uint8_t* block, int64_t ch, int64_t frames, const std::vector<int32_t>& coefs,
               std::vector<double>* out) {
    if (frames == 0) return;  // not even the block header is there
    static const int64_t adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    const int64_t pairs = static_cast<int64_t>(coefs.size() / 2);
    std::vector<int64_t> s1(static_cast<std::size_t>(ch)), s2(s1), delta(s1), c1(s1), c2(s1);
    for (int64_t c = 0; c < ch; ++c) {
        // An index past the table uses the last pair, which needs at least one pair in coefs.
        const int64_t index = block[c] < pairs ? block[c] : pairs - 1;
        c1[c] = coefs[static_cast<std::size_t>(2 * index)];
        c2[c] = coefs[static_cast<std::size_t>(2 * index + 1)];
        // The block header is grouped by field, not by channel: one index byte per channel, then
        // all the deltas, then the newer samples, then the older ones.
        delta[c] = s16_at(block + ch + 2 * c);
        s1[c] = s16_at(block + 3 * ch + 2 * c);
        s2[c] = s16_at(block + 5 * ch + 2 * c);
    }
    for (int64_t f = 0; f < frames; ++f) {
        for (int64_t c = 0; c < ch; ++c) {
            int64_t value;
            if (f == 0) {
                // s2 is the older of the two header samples, so it comes out first.
                value = s2[c];
            } else if (f == 1) {
                value = s1[c];
            } else {
                // Codes run across the channels, high nibble first: in stereo, frame 2 has its
                // left code in the high half of the first byte and its right code in the low half.
                const int64_t n = (f - 2) * ch + c;
                const uint32_t nibble = n % 2 == 0 ? block[7 * ch + n / 2] >> 4 : block[7 * ch + n / 2] & 0x0Fu;
                const int64_t code = nibble >= 8 ? static_cast<int64_t>(nibble) - 16 : static_cast<int64_t>(nibble);
                // Uses the delta from before this code; it is adapted only afterwards. The nibble
                // is signed here, 15 being -1, but indexes the adapt table unsigned.
                value = floor256(s1[c] * c1[c] + s2[c] * c2[c]) + code * delta[c];
                value = value > 32767 ? 32767 : value < -32768 ? -32768 : value;
                s2[c] = s1[c];
                s1[c] = value;
                delta[c] = floor256(adapt[nibble] * delta[c]);
                // Keeps the delta from shrinking away: 16 with code 0 becomes 230 * 16 / 256 = 14
                // and is raised back to 16.
                if (delta[c] < 16) delta[c] = 16;
                if (delta[c] > INT32_MAX) delta[c] = INT32_MAX;
            }
            out->push_back(static_cast<double>(value) / 32768.0);
        }
    }
}

}  // namespace

ModelRead model_read_wav(const uint8_t* data, std::size_t size) {
    ModelRead r;
    const ModelLayout walk = model_is_w64(data, size) ? model_walk_w64(data, size) : model_walk(data, size, false);
    // Copied before the status is looked at, so a failed walk still reports the chunks it met.
    r.chunks = walk.chunks;
    if (walk.status != Status::ok) {
        r.status = r.probe_status = walk.status;
        return r;
    }
    const ModelFormat f = model_format(walk.fmt, walk.fmt_size);
    r.encoding = f.encoding;
    // The channel count is a divisor further down, and the rate must fit the int32_t it is
    // returned in.
    if (f.channels == 0 || f.rate == 0 || f.rate > 0x7FFFFFFFu) {
        r.status = r.probe_status = Status::invalid_header;
        return r;
    }
    const int64_t ch = f.channels;
    const bool adpcm = f.encoding == SampleEncoding::ima_adpcm || f.encoding == SampleEncoding::ms_adpcm;
    int64_t per_block = 1;
    if (adpcm) {
        const int64_t align = f.block_align;
        int64_t capacity = 0;
        if (f.encoding == SampleEncoding::ima_adpcm && align >= 4 * ch) {
            // Mono uses every byte after the header, others only whole groups of four bytes per
            // channel: 36 mono bytes hold 1 + 2 * 32 = 65 frames, and 76 stereo bytes hold 1 + 8 *
            // 8 = 65, with 4 left over.
            capacity = ch == 1 ? 1 + 2 * (align - 4) : 1 + 8 * ((align - 4 * ch) / (4 * ch));
        } else if (f.encoding == SampleEncoding::ms_adpcm && align >= 7 * ch) {
            // Two frames come from the header and the rest from nibbles: 256 stereo bytes hold 2 +
            // 2 * 242 / 2 = 244.
            capacity = 2 + 2 * (align - 7 * ch) / ch;
        }
        per_block = capacity;
        if (f.has_samples_per_block) per_block = f.samples_per_block;
        // A capacity of 0 means the block cannot hold its own header. Refusing it also rules out a
        // block size of 0, with which the block loop below would not advance.
        if (capacity == 0 || per_block == 0 || per_block > capacity) {
            r.status = r.probe_status = Status::invalid_header;
            return r;
        }
    }
    r.samples_per_block = static_cast<int32_t>(per_block);
    r.probe_status = Status::ok;
    r.length_unknown = walk.to_end;
    const uint64_t available = size - walk.data_offset;
    uint64_t bytes = walk.to_end ? available : walk.data_size;
    if (bytes > available) {
        r.truncated = true;
        bytes = available;
    }
    // The probe status is already ok here: an unknown encoding fails the read but not the probe.
    if (f.encoding == SampleEncoding::unsupported) {
        r.status = Status::unsupported_encoding;
        return r;
    }
    const uint8_t* at = data + walk.data_offset;
    if (adpcm) {
        const uint64_t align = f.block_align;
        for (uint64_t b = 0; b * align < bytes; ++b) {
            // The last block may be short: 100 bytes in blocks of 36 give 36, 36 and 28, and
            // adpcm_frames works out what the 28 still hold.
            const uint64_t here = bytes - b * align < align ? bytes - b * align : align;
            const int64_t frames = adpcm_frames(f.encoding, ch, static_cast<int64_t>(here), per_block);
            if (f.encoding == SampleEncoding::ima_adpcm) {
                decode_ima(at + b * align, ch, frames, &r.samples);
            } else {
                decode_ms(at + b * align, ch, frames, f.coefs, &r.samples);
            }
            r.frames += frames;
        }
    } else {
        // Bytes per sample follow from the encoding and bit width, not from the stored block size;
        // 12-bit PCM takes 2.
        const uint64_t width = static_cast<uint64_t>((f.encoding == SampleEncoding::pcm_u8 || f.encoding == SampleEncoding::pcm_s16 ||
                                                      f.encoding == SampleEncoding::pcm_s24 || f.encoding == SampleEncoding::pcm_s32)
                                                         ? (f.bits + 7) / 8
                                                     : f.encoding == SampleEncoding::float64 ? 8
                                                     : f.encoding == SampleEncoding::float32 ? 4
                                                                                          : 1);
        // A partial frame at the end is dropped: 10 bytes of 16-bit stereo give 2 frames.
        r.frames = static_cast<int64_t>(bytes / (width * static_cast<uint64_t>(ch)));
        for (uint64_t i = 0; i < static_cast<uint64_t>(r.frames) * static_cast<uint64_t>(ch); ++i) {
            r.samples.push_back(model_sample(f.encoding, at + i * width));
        }
    }
    r.probe_frames = r.frames;
    // Truncation is reported along with the samples that were there, not in place of them.
    r.status = r.truncated ? Status::data_truncated : Status::ok;
    r.sample_rate = static_cast<int32_t>(f.rate);
    r.bits = static_cast<int32_t>(f.bits);
    r.channels = static_cast<int32_t>(ch);
    return r;
}

}  // namespace fuzz
