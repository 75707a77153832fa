/*
 * Converts between the metadata chunks of a WAVE file and an AudioMetadata. On reading, take()
 * stores chunks one at a time and finish() moves them all into parse_metadata, which picks a
 * parser by id and minimum size and leaves the rest raw; the parsers rely on that size check. On
 * writing, serialise_metadata runs write_all over two ChunkBytes, one for each side of the data,
 * and every chunk is bracketed by begin() and end(). An allocation failure while collecting is
 * only remembered, and finish() reports it, so a collector is finished once, after the walk.
 */
#include "sigkit/wav/internal/metadata_chunks.hpp"

#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>

#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

namespace {

// `id` points into raw bytes with no terminator, so exactly four bytes are compared and each
// candidate must have at least four, trailing spaces included.
bool id_in(const unsigned char* id, std::initializer_list<const char*> ids) {
    for (const char* candidate : ids) {
        if (std::memcmp(id, candidate, 4) == 0) return true;
    }
    return false;
}

/// The bytes a reader keeps of a stored string: up to the first NUL.
std::string text_of(const unsigned char* p, std::size_t size) {
    // A field filled to its last byte has no NUL, and then its whole width is the text.
    const void* nul = std::memchr(p, 0, size);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - p) : size;
    return std::string(reinterpret_cast<const char*>(p), length);
}

/// A stored text whose end may be padded with NULs: the NULs at its end
/// go, any inside stay.
std::string trimmed(const unsigned char* p, std::size_t size) {
    while (size > 0 && p[size - 1] == 0) --size;
    return std::string(reinterpret_cast<const char*>(p), size);
}

std::string id_text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

/// Calls `each(id, contents, size)` for the complete sub-chunks of a LIST's
/// contents after its type; a sub-chunk running past the end ends the walk.
template <class Each>
void walk_list(const unsigned char* p, std::size_t size, Each each) {
    // Skips the four-byte list type; callers must already know that `size` is at least 4.
    std::size_t at = 4;
    while (at + 8 <= size) {
        const uint32_t sub = load_le32(p + at + 4);
        // The loop condition guarantees at + 8 <= size, so this subtraction cannot wrap. Comparing
        // this way round also avoids adding an unchecked `sub` to `at`.
        if (sub > size - at - 8) break;
        each(p + at, p + at + 8, static_cast<std::size_t>(sub));
        // Sub-chunks start on even offsets: one of 5 bytes advances by 14. If the last one lacks
        // its pad, `at` lands one past `size` and the loop ends.
        at += 8 + static_cast<std::size_t>(sub) + (sub & 1u);
    }
}

/// How many entries of `entry` bytes a chunk of `size` bytes holds after
/// `fixed` bytes, at most `count` (the count it claims).
std::size_t entries_held(uint64_t count, std::size_t size, std::size_t fixed, std::size_t entry) {
    // `size` must be at least `fixed`, or the subtraction wraps. A cue chunk of 52 bytes that
    // claims 100 points holds (52 - 4) / 24 = 2.
    const uint64_t held = (size - fixed) / entry;
    return static_cast<std::size_t>(count < held ? count : held);
}

// Reads the fixed part without further checks, so the caller must have made sure of
// bext_fixed_size bytes.
BroadcastInfo parse_bext(const unsigned char* p, std::size_t size) {
    BroadcastInfo b;
    std::size_t at = 0;
    // Each call moves `at` past the field it read, so the calls below must stay in the order of
    // the stored fields.
    auto field = [&](std::size_t width) {
        std::string text = text_of(p + at, width);
        at += width;
        return text;
    };
    b.description = field(riff::bext_description);
    b.originator = field(riff::bext_originator);
    b.originator_reference = field(riff::bext_originator_reference);
    b.origination_date = field(riff::bext_date);
    b.origination_time = field(riff::bext_time);
    // The 64-bit value is stored as two little-endian halves, the low one first.
    b.time_reference = static_cast<uint64_t>(load_le32(p + at)) | static_cast<uint64_t>(load_le32(p + at + 4)) << 32;
    at += 8;
    b.version = load_le16(p + at);
    at += 2;
    std::memcpy(b.umid.data(), p + at, riff::bext_umid);
    at += riff::bext_umid;
    int16_t* loudness[] = {&b.loudness_value, &b.loudness_range, &b.max_true_peak_level, &b.max_momentary_loudness,
                           &b.max_short_term_loudness};
    for (int16_t* value : loudness) {
        *value = as_signed16(load_le16(p + at));
        at += 2;
    }
    at += riff::bext_reserved;
    // The widths passed so far add up to 602, the size the caller checked, so `size - at` cannot
    // wrap; it is 0 when there is no history.
    b.coding_history = trimmed(p + at, size - at);
    return b;
}

std::vector<CuePoint> parse_cue(const unsigned char* p, std::size_t size) {
    std::vector<CuePoint> cues;
    // The caller guarantees the four count bytes. The stored count is only an upper bound, so each
    // entry read below lies inside the chunk.
    const std::size_t count = entries_held(load_le32(p), size, 4, riff::cue_point_size);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* e = p + 4 + i * riff::cue_point_size;
        CuePoint c;
        c.id = load_le32(e);
        c.position = load_le32(e + 4);
        c.chunk_id = id_text(e + 8);
        c.chunk_start = load_le32(e + 12);
        c.block_start = load_le32(e + 16);
        c.sample_offset = load_le32(e + 20);
        cues.push_back(std::move(c));
    }
    return cues;
}

SamplerInfo parse_smpl(const unsigned char* p, std::size_t size) {
    SamplerInfo s;
    s.manufacturer = load_le32(p);
    s.product = load_le32(p + 4);
    s.sample_period = load_le32(p + 8);
    s.midi_unity_note = load_le32(p + 12);
    s.midi_pitch_fraction = load_le32(p + 16);
    s.smpte_format = load_le32(p + 20);
    s.smpte_offset = load_le32(p + 24);
    // In a chunk of 70 bytes that claims 2 loops, (70 - 36) / 24 leaves room for 1.
    const std::size_t loops = entries_held(load_le32(p + 28), size, riff::smpl_fixed_size, riff::smpl_loop_size);
    const uint64_t data_size = load_le32(p + 32);
    for (std::size_t i = 0; i < loops; ++i) {
        const unsigned char* e = p + riff::smpl_fixed_size + i * riff::smpl_loop_size;
        s.loops.push_back({load_le32(e), load_le32(e + 4), load_le32(e + 8), load_le32(e + 12), load_le32(e + 16), load_le32(e + 20)});
    }
    const std::size_t at = riff::smpl_fixed_size + loops * riff::smpl_loop_size;
    const std::size_t rest = size - at;
    // `at` follows the loops really read, so it never passes `size`. In the 70-byte case it is 60
    // and 10 bytes remain; a claimed data size of 4 takes 4 of them, a claim of 50 takes the 10.
    s.sampler_data.assign(reinterpret_cast<const char*>(p + at), data_size < rest ? data_size : rest);
    return s;
}

InstrumentInfo parse_inst(const unsigned char* p) {
    InstrumentInfo i;
    i.unshifted_note = p[0];
    // Maps a byte to its two's complement value without an out-of-range cast: 127 stays 127, 128
    // becomes -128 and 255 becomes -1.
    i.fine_tune = static_cast<int8_t>(p[1] <= 127 ? p[1] : p[1] - 256);
    i.gain = static_cast<int8_t>(p[2] <= 127 ? p[2] : p[2] - 256);
    i.low_note = p[3];
    i.high_note = p[4];
    i.low_velocity = p[5];
    i.high_velocity = p[6];
    return i;
}

void parse_adtl(const unsigned char* p, std::size_t size, std::vector<CueText>* out) {
    walk_list(p, size, [&](const unsigned char* id, const unsigned char* body, std::size_t n) {
        CueText t;
        t.kind = id_text(id);
        // The length test protects the read of the cue id; with exactly 4 bytes the text is empty.
        // Trimming removes the terminator that write_adtl adds.
        if ((t.kind == "labl" || t.kind == "note") && n >= 4) {
            t.cue_id = load_le32(body);
            t.text = trimmed(body + 4, n - 4);
        } else if (t.kind == "ltxt" && n >= riff::ltxt_fixed_size) {
            t.cue_id = load_le32(body);
            t.sample_length = load_le32(body + 4);
            // NULs that pad a short purpose go here, and fixed() puts them back on writing.
            t.purpose = trimmed(body + 8, 4);
            t.country = load_le16(body + 12);
            t.language = load_le16(body + 14);
            t.dialect = load_le16(body + 16);
            t.code_page = load_le16(body + 18);
            t.text = trimmed(body + riff::ltxt_fixed_size, n - riff::ltxt_fixed_size);
        } else {
            return;  // another kind of entry, or one too short: not kept
        }
        out->push_back(std::move(t));
    });
}

}  // namespace

bool MetadataCollector::wants(const unsigned char* id) {
    // Ids are matched byte for byte, so case counts. Filler is refused along with the structural
    // chunks and therefore never reaches the raw chunks of the result.
    return !id_in(id, {"fmt ", "fact", "data", "ds64", "RIFF", "RF64", "BW64", "JUNK", "junk", "PAD ", "FLLR"});
}

bool MetadataCollector::take(ByteCursor& in, const unsigned char* id, uint64_t size, bool after_data) {
    // UINT64_MAX is odd, and adding its pad byte would wrap to 0.
    const uint64_t padded = size == UINT64_MAX ? size : size + (size & 1);
    // On a seekable input the claim is compared with the bytes left, with the position capped at
    // the file size so the subtraction cannot wrap. A pipe's length is unknown, so its claim
    // passes here and the read loop finds out.
    const bool held = !in.seekable() || size <= in.size() - (in.position() < in.size() ? in.position() : in.size());
    if (size > metadata_chunk_max || !held || out_of_memory_) {
        // Only a chunk refused for its size alone is named. One that claims more than the file has
        // left is just skipped, and so is every chunk after memory has run out.
        if (size > metadata_chunk_max && held && !out_of_memory_) {
            try {
                skipped_.push_back(id_text(id));
            } catch (const std::bad_alloc&) {
                out_of_memory_ = true;
            }
        }
        return in.skip(padded);
    }
    try {
        RawChunk chunk;
        chunk.id = id_text(id);
        chunk.after_data = after_data;
        // In steps, so that a pipe's claim costs no more than what arrives.
        constexpr std::size_t step = std::size_t{1} << 16;
        // A chunk of 150000 bytes is read as 65536, 65536 and 18928. An empty chunk skips the loop
        // and is still kept.
        while (chunk.bytes.size() < size) {
            const std::size_t done = chunk.bytes.size();
            const std::size_t want = size - done < step ? static_cast<std::size_t>(size - done) : step;
            chunk.bytes.resize(done + want);
            const std::size_t got = in.read(&chunk.bytes[done], want);
            // The partial chunk has not been added to raw_, so it is dropped here.
            if (got < want) return false;
        }
        raw_.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        out_of_memory_ = true;
        return in.skip(padded - size);  // the walk goes on; finish() reports it
    }
    // A last chunk without its pad byte is still whole.
    if ((size & 1) != 0) (void)in.skip(1);
    return true;
}

Status MetadataCollector::finish(AudioMetadata* out) {
    *out = AudioMetadata{};
    // The result was reset just above, so chunks collected before the failure are not returned as
    // if they were complete.
    if (out_of_memory_) return Status::out_of_memory;
    try {
        // Moves the chunks out, leaving the collector without them.
        parse_metadata(std::move(raw_), out);
        out->skipped = std::move(skipped_);
    } catch (const std::bad_alloc&) {
        *out = AudioMetadata{};
        return Status::out_of_memory;
    }
    return Status::ok;
}

void parse_metadata(std::vector<RawChunk> chunks, AudioMetadata* out) {
    // The cues are a plain vector, where a chunk with no points would look the same as no chunk.
    // The other first-only kinds can be tested through their own field.
    bool has_cue = false;
    for (RawChunk& chunk : chunks) {
        // `p` and `id` point into the chunk, so they may be used only until the chunk is moved
        // away in the last branch.
        const unsigned char* p = bytes_of(chunk.bytes);
        const std::size_t size = chunk.bytes.size();
        const std::string& id = chunk.id;
        // Tags from several INFO lists add up, as do the cue texts of several adtl lists; the
        // first-only rule does not apply to them.
        if (id == "LIST" && size >= 4 && std::memcmp(p, "INFO", 4) == 0) {
            walk_list(p, size, [&](const unsigned char* tag, const unsigned char* body, std::size_t n) {
                out->tags.push_back({id_text(tag), trimmed(body, n)});
            });
        } else if (id == "LIST" && size >= 4 && std::memcmp(p, "adtl", 4) == 0) {
            parse_adtl(p, size, &out->cue_texts);
        } else if (id == "bext" && !out->broadcast && size >= riff::bext_fixed_size) {
            out->broadcast = parse_bext(p, size);
        } else if (id == "iXML" && !out->ixml) {
            out->ixml = trimmed(p, size);
        } else if (id == "cue " && !has_cue && size >= 4) {
            out->cues = parse_cue(p, size);
            has_cue = true;
        } else if (id == "smpl" && !out->sampler && size >= riff::smpl_fixed_size) {
            out->sampler = parse_smpl(p, size);
        } else if (id == "inst" && !out->instrument && size >= riff::inst_size) {
            out->instrument = parse_inst(p);
        } else {
            // Also takes a LIST of another type. The chunk keeps its after_data mark, which
            // interpreted chunks lose: write_all puts those before the data.
            out->chunks.push_back(std::move(chunk));
        }
    }
}

namespace {

/// Appends little-endian fields and whole chunks to a string.
class ChunkBytes {
public:
    // The string is borrowed and must outlive this object.
    explicit ChunkBytes(std::string* out) : out_(out) {}
    void u8(uint32_t v) { le(v, 1); }
    void u16(uint32_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void raw(const std::string& s) { out_->append(s); }
    /// `s` in a field of `width` bytes, NUL-padded.
    void fixed(const std::string& s, std::size_t width) {
        // `s` must not be longer than `width`, or the pad count below wraps to a huge number.
        // Callers check the length first.
        out_->append(s);
        out_->append(width - s.size(), '\0');
    }
    /// Starts a chunk (or a sub-chunk); end() writes its size and pad.
    std::size_t begin(const std::string& id) {
        // Leaves four bytes for the size and returns the offset where the contents start. An
        // offset stays valid when the string reallocates, and chunks can nest if the inner one
        // ends first.
        out_->append(id);
        out_->append(4, '\0');
        return out_->size();
    }
    bool end(std::size_t start) {
        const std::size_t size = out_->size() - start;
        // Stops one below the 32-bit maximum, so that the size plus its pad byte still fits in 32
        // bits.
        if (size > 0xFFFFFFFEu) return false;
        // The size is stored before the pad is added and so leaves it out: 5 bytes of contents
        // store 5 and take 14 bytes with header and pad. An outer chunk does count the pads of its
        // sub-chunks.
        store_le(reinterpret_cast<unsigned char*>(&(*out_)[start - 4]), size, 4);
        if (size & 1) u8(0);
        return true;
    }

private:
    void le(uint64_t v, int bytes) {
        unsigned char field[8];
        store_le(field, v, bytes);
        out_->append(reinterpret_cast<const char*>(field), static_cast<std::size_t>(bytes));
    }

    std::string* out_;
};

// Any four bytes will do; another length would shift the size field and all that follows.
bool valid_id(const std::string& id) { return id.size() == 4; }

Status write_bext(const BroadcastInfo& b, ChunkBytes& w) {
    // Text that is too long is refused rather than cut, before anything is appended. A description
    // of exactly 256 bytes fits with no NUL, and text_of reads it back whole.
    if (b.description.size() > riff::bext_description || b.originator.size() > riff::bext_originator ||
        b.originator_reference.size() > riff::bext_originator_reference ||
        b.origination_date.size() > riff::bext_date || b.origination_time.size() > riff::bext_time) {
        return Status::invalid_argument;
    }
    const std::size_t start = w.begin("bext");
    w.fixed(b.description, riff::bext_description);
    w.fixed(b.originator, riff::bext_originator);
    w.fixed(b.originator_reference, riff::bext_originator_reference);
    w.fixed(b.origination_date, riff::bext_date);
    w.fixed(b.origination_time, riff::bext_time);
    w.u32(static_cast<uint32_t>(b.time_reference));
    w.u32(static_cast<uint32_t>(b.time_reference >> 32));
    w.u16(b.version);
    for (unsigned char byte : b.umid) w.u8(byte);
    for (int16_t v : {b.loudness_value, b.loudness_range, b.max_true_peak_level, b.max_momentary_loudness,
                      b.max_short_term_loudness}) {
        // The conversion keeps the 16-bit pattern: -2300 is stored as 63236, and as_signed16
        // undoes it on reading.
        w.u16(static_cast<uint16_t>(v));
    }
    w.fixed({}, riff::bext_reserved);
    // The history has no terminator or length of its own; the end of the chunk marks its end.
    w.raw(b.coding_history);
    return w.end(start) ? Status::ok : Status::too_large;
}

Status write_adtl(const std::vector<CueText>& texts, ChunkBytes& w) {
    const std::size_t list = w.begin("LIST");
    w.raw("adtl");
    for (const CueText& t : texts) {
        const bool ltxt = t.kind == "ltxt";
        // The purpose limit holds for every kind, even though only ltxt stores one.
        if (!(ltxt || t.kind == "labl" || t.kind == "note") || t.purpose.size() > 4) return Status::invalid_argument;
        const std::size_t sub = w.begin(t.kind);
        w.u32(t.cue_id);
        if (ltxt) {
            w.u32(t.sample_length);
            w.fixed(t.purpose, 4);
            w.u16(t.country);
            w.u16(t.language);
            w.u16(t.dialect);
            w.u16(t.code_page);
        }
        // A labl or note gets its NUL even when empty, while an ltxt without text stops after its
        // 20 fixed bytes. The label "Hi" has a size of 4 + 2 + 1 = 7, plus a pad outside it.
        if (!ltxt || !t.text.empty()) {
            w.raw(t.text);
            w.u8(0);
        }
        if (!w.end(sub)) return Status::too_large;
    }
    return w.end(list) ? Status::ok : Status::too_large;
}

// Appends as it goes and may stop halfway, so on any status but ok the two strings hold incomplete
// chunks that the caller has to discard.
Status write_all(const AudioMetadata& m, bool after_allowed, ChunkBytes& before, ChunkBytes& after) {
    if (m.broadcast) {
        if (const Status st = write_bext(*m.broadcast, before); st != Status::ok) return st;
    }
    if (m.ixml) {
        const std::size_t start = before.begin("iXML");
        before.raw(*m.ixml);
        if (!before.end(start)) return Status::too_large;
    }
    if (!m.tags.empty()) {
        const std::size_t list = before.begin("LIST");
        before.raw("INFO");
        for (const MetadataTag& tag : m.tags) {
            if (!valid_id(tag.id)) return Status::invalid_argument;
            const std::size_t sub = before.begin(tag.id);
            before.raw(tag.text);
            // This terminator counts in the tag's size, unlike the pad; trimmed() drops it on
            // reading.
            before.u8(0);
            if (!before.end(sub)) return Status::too_large;
        }
        if (!before.end(list)) return Status::too_large;
    }
    if (!m.cues.empty()) {
        const std::size_t start = before.begin("cue ");
        // A count too large for this cast would also need 24 bytes per point, so end() would
        // refuse the chunk.
        before.u32(static_cast<uint32_t>(m.cues.size()));
        for (const CuePoint& c : m.cues) {
            if (!valid_id(c.chunk_id)) return Status::invalid_argument;
            before.u32(c.id);
            before.u32(c.position);
            before.raw(c.chunk_id);
            before.u32(c.chunk_start);
            before.u32(c.block_start);
            before.u32(c.sample_offset);
        }
        if (!before.end(start)) return Status::too_large;
    }
    if (!m.cue_texts.empty()) {
        if (const Status st = write_adtl(m.cue_texts, before); st != Status::ok) return st;
    }
    if (m.sampler) {
        const SamplerInfo& s = *m.sampler;
        const std::size_t start = before.begin("smpl");
        for (uint32_t v : {s.manufacturer, s.product, s.sample_period, s.midi_unity_note, s.midi_pitch_fraction,
                           s.smpte_format, s.smpte_offset}) {
            before.u32(v);
        }
        if (s.loops.size() > UINT32_MAX || s.sampler_data.size() > UINT32_MAX) return Status::too_large;
        before.u32(static_cast<uint32_t>(s.loops.size()));
        before.u32(static_cast<uint32_t>(s.sampler_data.size()));
        for (const SampleLoop& l : s.loops) {
            for (uint32_t v : {l.cue_id, l.type, l.start, l.end, l.fraction, l.play_count}) before.u32(v);
        }
        before.raw(s.sampler_data);
        if (!before.end(start)) return Status::too_large;
    }
    if (m.instrument) {
        const InstrumentInfo& i = *m.instrument;
        // The contents are always 7 bytes, so end() cannot fail on size and adds one pad byte.
        const std::size_t start = before.begin("inst");
        for (int v : {int{i.unshifted_note}, int{i.fine_tune}, int{i.gain}, int{i.low_note}, int{i.high_note},
                      int{i.low_velocity}, int{i.high_velocity}}) {
            // Only the low byte is stored, so a fine tune of -1 becomes 0xFF, which parse_inst
            // turns back into -1.
            before.u8(static_cast<uint32_t>(v));
        }
        (void)before.end(start);
    }
    for (const RawChunk& chunk : m.chunks) {
        if (!valid_id(chunk.id) || chunk.id == "fmt " || chunk.id == "fact" || chunk.id == "data" ||
            chunk.id == "ds64" || chunk.id == "RIFF" || chunk.id == "RF64" || chunk.id == "BW64") {
            return Status::invalid_argument;
        }
        // When nothing may follow the data, a chunk marked after_data joins the others in front,
        // still in list order.
        ChunkBytes& w = chunk.after_data && after_allowed ? after : before;
        const std::size_t start = w.begin(chunk.id);
        w.raw(chunk.bytes);
        if (!w.end(start)) return Status::too_large;
    }
    return Status::ok;
}

}  // namespace

Status serialise_metadata(const AudioMetadata& m, bool after_allowed, std::string* before, std::string* after) {
    before->clear();
    after->clear();
    try {
        ChunkBytes b(before);
        ChunkBytes a(after);
        const Status st = write_all(m, after_allowed, b, a);
        // Clears what write_all appended before it met the error.
        if (st != Status::ok) {
            before->clear();
            after->clear();
        }
        return st;
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    } catch (const std::length_error&) {
        // A std::string throws this when asked to grow past its max_size(), which is reported like
        // a chunk beyond 32-bit sizes.
        return Status::too_large;
    }
}

}  // namespace sigkit::internal
