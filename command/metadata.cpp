/*
 * Decides what metadata an output keeps of its input and renders a metadata record for people and
 * for JSON. On the way to an output, a record is filtered by format; what cannot go along is
 * collected as id and reason pairs, and these become a single note grouped by reason. For display,
 * one function builds aligned text rows, while another fills a JSON report twice over: first with
 * a short layout that leaves absent parts out, then with a full record in which absent parts are
 * null. The full record is filled through a small callable that the library's field visitors call
 * with each field's name, value and form.
 */
#include "metadata.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include <sigkit/core/metadata_fields.hpp>

#include "console.hpp"

namespace sigkit_command {

namespace {

using Json = nlohmann::ordered_json;

/// A chunk id for a message: its trailing spaces left out ("id3 " is id3).
std::string shown_id(std::string id) {
    while (!id.empty() && id.back() == ' ') id.pop_back();
    // Trimming comes first, so the padding of a short id does not reach the message; an id of
    // spaces alone ends up empty.
    return printable(id);
}

/// The chunks a record would be written as, by id, in file order.
std::vector<std::string> chunk_ids(const sigkit::AudioMetadata& m) {
    // "LIST" can come twice, once for the tags and once for the cue texts, since the two are
    // separate fields of the record. A note then names it twice as well.
    std::vector<std::string> ids;
    if (m.broadcast) ids.push_back("bext");
    if (m.ixml) ids.push_back("iXML");
    if (!m.tags.empty()) ids.push_back("LIST");
    if (!m.cues.empty()) ids.push_back("cue ");
    if (!m.cue_texts.empty()) ids.push_back("LIST");
    if (m.sampler) ids.push_back("smpl");
    if (m.instrument) ids.push_back("inst");
    for (const sigkit::RawChunk& chunk : m.chunks) ids.push_back(chunk.id);
    return ids;
}

/// "A, B (reason); C (other reason)", ids grouped by reason in the order
/// the reasons first come.
std::string dropped_text(const std::vector<sigkit::DroppedChunk>& dropped) {
    // A linear search is enough to keep the distinct reasons in first-come order; a sorted set
    // would lose that order.
    std::vector<std::string> reasons;
    for (const sigkit::DroppedChunk& d : dropped) {
        bool seen = false;
        for (const std::string& r : reasons) seen = seen || r == d.reason;
        if (!seen) reasons.emplace_back(d.reason);
    }
    std::string text;
    for (const std::string& reason : reasons) {
        if (!text.empty()) text += "; ";
        bool first = true;
        for (const sigkit::DroppedChunk& d : dropped) {
            if (reason != d.reason) continue;
            // With PEAK (r1), cart (r2), bext (r1) the first pass over the reasons gathers PEAK
            // and bext, the second cart, giving "dropped chunks PEAK, bext (r1); cart (r2)".
            text += (first ? "" : ", ") + shown_id(d.id);
            first = false;
        }
        text += " (" + reason + ")";
    }
    // An empty list would still give the opening words, so callers that may have dropped nothing
    // test the list before they call.
    return "dropped chunks " + text;
}

}  // namespace

// The format picks one of four paths, tried in this order: FLAC, another format whose descriptor
// can keep some tags, a format that keeps nothing, and WAV. The first three return early, so the
// rates and the frame count matter to WAV alone.
CarriedMetadata carry_metadata(const sigkit::AudioMetadata& input, const Settings& settings,
                               sigkit::AudioFormat format, int32_t input_rate, int32_t output_rate,
                               int64_t input_frames) {
    CarriedMetadata carried;
    // Stripping on request leaves the note empty too: the user asked for the loss, so nothing is
    // reported.
    if (settings.strip_metadata || input.empty()) return carried;
    std::vector<sigkit::DroppedChunk> dropped;
    if (format == sigkit::AudioFormat::flac) {
        // FLAC keeps the tags that have a Vorbis comment name, as comments.
        sigkit::AudioMetadata rest = input;
        // The tags are judged one by one below and reported by their own ids. Clearing them in the
        // copy keeps chunk_ids() from also reporting them as a "LIST"; a "LIST" that still appears
        // stands for the cue texts.
        rest.tags.clear();
        for (const sigkit::MetadataTag& tag : input.tags) {
            if (sigkit::audio_tag_writable(format, tag)) {
                carried.metadata.tags.push_back(tag);
            } else if (sigkit::audio_tag_comment_name(tag.id.c_str()) == nullptr) {
                // The tag is already known not to be writable; a missing comment name is one
                // cause, and when the name exists the text is taken to be the cause.
                dropped.push_back({tag.id, "a tag with no Vorbis comment name"});
            } else {
                dropped.push_back({tag.id, "a tag whose text is not UTF-8"});
            }
        }
        for (const std::string& id : chunk_ids(rest)) dropped.push_back({id, "FLAC files carry tags only"});
        if (!dropped.empty()) carried.note = dropped_text(dropped);
        return carried;
    }
    const sigkit::AudioFormatDescriptor* row = sigkit::audio_format_descriptor(format);
    // WAV is kept out of this branch because its whole record is handled at the end. A format with
    // no descriptor, or with no tag_writable in it, falls through to the branch that keeps
    // nothing.
    if (format != sigkit::AudioFormat::wav && row != nullptr && row->tag_writable != nullptr) {
        // A format that keeps some tags (AU its ICMT annotation): those, and
        // a note for the rest.
        sigkit::AudioMetadata rest = input;
        rest.tags.clear();
        for (const sigkit::MetadataTag& tag : input.tags) {
            if (sigkit::audio_tag_writable(format, tag)) {
                carried.metadata.tags.push_back(tag);
            } else {
                dropped.push_back({tag.id, "a tag this format does not keep"});
            }
        }
        for (const std::string& id : chunk_ids(rest)) dropped.push_back({id, "this format keeps tags only"});
        if (!dropped.empty()) carried.note = dropped_text(dropped);
        return carried;
    }
    if (format != sigkit::AudioFormat::wav) {
        // Here the input goes in whole, so its tags are reported together as one "LIST" and not by
        // tag id.
        for (const std::string& id : chunk_ids(input)) {
            dropped.push_back({id, "sigkit writes metadata to WAV only"});
        }
        carried.note = dropped_text(dropped);
        return carried;
    }
    carried.metadata = input;
    // An unknown length has to stay -1; converting it like a real count would pass a made-up
    // length on.
    const int64_t output_frames =
        input_frames < 0 ? -1 : sigkit::resampled_frame_count(input_frames, input_rate, output_rate);
    // Works on the copy in place and runs even when both rates are equal, because some chunks are
    // dropped whatever the rate.
    sigkit::metadata_for_rate(&carried.metadata, input_rate, output_rate, output_frames, &dropped);
    if (!dropped.empty()) carried.note = dropped_text(dropped);
    return carried;
}

namespace {

// Two spaces and a label padded to 13 make 15 characters, so values line up in one column. The
// buffer holds 19 and the terminator: a label over 17 characters would be cut, not overrun.
std::string row(const char* label, const std::string& value) {
    char head[20];
    std::snprintf(head, sizeof head, "  %-13s", label);
    return head + value + "\n";
}

std::string quoted(const std::string& text) { return "\"" + printable(text) + "\""; }

/// Bytes as JSON text: UTF-8 as it is; the dump replaces bad bytes.
Json text_json(const std::string& text) { return Json(text); }

}  // namespace

std::string metadata_text(const sigkit::AudioMetadata& m) {
    std::string out;
    for (const sigkit::MetadataTag& tag : m.tags) out += row("tag", printable(tag.id) + " " + quoted(tag.text));
    if (m.broadcast) {
        const sigkit::BroadcastInfo& b = *m.broadcast;
        out += row("bext", "version " + std::to_string(b.version) + ", time reference " +
                               std::to_string(b.time_reference) + ", " + quoted(b.origination_date) + " " +
                               quoted(b.origination_time));
        if (!b.description.empty()) out += row("description", quoted(b.description));
        // The reference shares the originator's row, so it shows only when there is an originator.
        if (!b.originator.empty()) out += row("originator", quoted(b.originator) + " " + quoted(b.originator_reference));
    }
    if (m.ixml) out += row("iXML", std::to_string(m.ixml->size()) + " bytes");
    for (const sigkit::CuePoint& cue : m.cues) {
        std::string value = std::to_string(cue.id) + " at frame " + std::to_string(cue.sample_offset);
        for (const sigkit::CueText& t : m.cue_texts) {
            // Texts are joined to their marker by id. Cue 3 at frame 48000 with a labl "Verse" and
            // an ltxt "Part" of 24000 frames gives: 3 at frame 48000, labl "Verse", ltxt "Part"
            // over 24000 frames. A text whose id matches no cue does not show here.
            if (t.cue_id != cue.id) continue;
            value += ", " + t.kind + " " + quoted(t.text);
            if (t.kind == "ltxt") value += " over " + std::to_string(t.sample_length) + " frames";
        }
        out += row("marker", value);
    }
    if (m.sampler) {
        for (const sigkit::SampleLoop& loop : m.sampler->loops) {
            out += row("loop", "frames " + std::to_string(loop.start) + " to " + std::to_string(loop.end) + ", type " +
                                   std::to_string(loop.type) + ", " +
                                   (loop.play_count == 0 ? std::string("for ever")
                                                         : std::to_string(loop.play_count) + " times"));
        }
    }
    if (m.instrument) {
        const sigkit::InstrumentInfo& i = *m.instrument;
        out += row("instrument", "note " + std::to_string(i.unshifted_note) + ", notes " + std::to_string(i.low_note) +
                                     " to " + std::to_string(i.high_note));
    }
    for (const sigkit::RawChunk& chunk : m.chunks) {
        out += row("other chunk", printable(chunk.id) + ", " + std::to_string(chunk.bytes.size()) + " bytes" +
                                      (chunk.after_data ? ", after the data" : ""));
    }
    return out;
}

namespace {

/// Bytes as two lowercase hex digits each.
std::string hex_text(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The bytes must be unsigned: a negative char would index outside the digits. 0xa5 gives 10
    // and 5, hence "a5".
    for (std::size_t i = 0; i < size; ++i) text += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return text;
}

// The form decides, not the type: a string can hold text or raw bytes, and only the bytes form
// turns into hex.
Json field_json(const std::string& s, sigkit::MetadataForm form) {
    if (form == sigkit::MetadataForm::bytes) return hex_text(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    return text_json(s);
}

Json field_json(const std::array<unsigned char, 64>& umid, sigkit::MetadataForm) {
    return hex_text(umid.data(), umid.size());
}

// Declared ahead of PutJson, whose template looks up field_json by the names visible at that
// point; otherwise a vector of loops would go to the generic overload below. The definition has to
// wait, as it uses PutJson itself.
Json field_json(const std::vector<sigkit::SampleLoop>& loops, sigkit::MetadataForm);

// Takes the types without an overload of their own; for an exact match the plain functions above
// win over the template.
template <class T>
Json field_json(const T& number, sigkit::MetadataForm) {
    return Json(number);
}

/// Adds a record's fields to a JSON object under the shared names.
struct PutJson {
    // Only a reference, so the object being filled must outlive the visit.
    Json& j;
    template <class T>
    void operator()(const char* name, const T& member, sigkit::MetadataForm form) const {
        // The JSON type keeps insertion order, so the keys come out in the order the visitor
        // calls.
        j[name] = field_json(member, form);
    }
};

Json field_json(const std::vector<sigkit::SampleLoop>& loops, sigkit::MetadataForm) {
    Json list = Json::array();
    for (const sigkit::SampleLoop& loop : loops) {
        Json l = Json::object();
        sigkit::loop_fields(loop, PutJson{l});
        list.push_back(l);
    }
    return list;
}

/// The record under the names the Python module's dict has (bytes as hex
/// text, as JSON holds no bytes).
Json metadata_object(const sigkit::AudioMetadata& m) {
    Json tags = Json::array();
    for (const sigkit::MetadataTag& tag : m.tags) tags.push_back(Json{{"id", text_json(tag.id)}, {"text", text_json(tag.text)}});
    // Starts as null, so a record without this part still carries the key. The sampler and the
    // instrument do the same.
    Json broadcast(nullptr);
    if (m.broadcast) {
        broadcast = Json::object();
        sigkit::broadcast_fields(*m.broadcast, PutJson{broadcast});
    }
    Json cues = Json::array();
    for (const sigkit::CuePoint& cue : m.cues) {
        Json c = Json::object();
        sigkit::cue_fields(cue, PutJson{c});
        cues.push_back(c);
    }
    Json cue_texts = Json::array();
    for (const sigkit::CueText& t : m.cue_texts) {
        Json c{{"kind", text_json(t.kind)}};
        sigkit::cue_text_fields(t, PutJson{c});
        // Only ltxt entries get these extra fields; other kinds leave the keys out.
        if (t.kind == "ltxt") sigkit::ltxt_fields(t, PutJson{c});
        cue_texts.push_back(c);
    }
    Json sampler(nullptr);
    if (m.sampler) {
        sampler = Json::object();
        sigkit::sampler_fields(*m.sampler, PutJson{sampler});
    }
    Json instrument(nullptr);
    if (m.instrument) {
        instrument = Json::object();
        sigkit::instrument_fields(*m.instrument, PutJson{instrument});
    }
    Json chunks = Json::array();
    for (const sigkit::RawChunk& chunk : m.chunks) {
        chunks.push_back(Json{{"id", text_json(chunk.id)},
                              {"bytes", field_json(chunk.bytes, sigkit::MetadataForm::bytes)},
                              {"after_data", chunk.after_data}});
    }
    Json j = Json::object();
    j["tags"] = tags;
    j["broadcast"] = broadcast;
    j["ixml"] = m.ixml ? text_json(*m.ixml) : Json(nullptr);
    j["cues"] = cues;
    j["cue_texts"] = cue_texts;
    j["sampler"] = sampler;
    j["instrument"] = instrument;
    j["chunks"] = chunks;
    return j;
}

}  // namespace

// Adds members to the report and replaces those of the same name; what else it holds stays.
void add_metadata_json(Json* report, const sigkit::AudioMetadata& m) {
    Json& j = *report;
    if (!m.tags.empty()) {
        Json tags = Json::array();
        for (const sigkit::MetadataTag& tag : m.tags) tags.push_back(Json{{"id", tag.id}, {"text", text_json(tag.text)}});
        j["tags"] = tags;
    }
    if (m.broadcast) {
        const sigkit::BroadcastInfo& b = *m.broadcast;
        // The stored values are hundredths, so -2300 is reported as -23.0. Below version 2 the
        // member is null instead of a set of numbers.
        Json loudness = b.version >= 2 ? Json{{"loudness_value", b.loudness_value / 100.0},
                                              {"loudness_range", b.loudness_range / 100.0},
                                              {"max_true_peak_level", b.max_true_peak_level / 100.0},
                                              {"max_momentary_loudness", b.max_momentary_loudness / 100.0},
                                              {"max_short_term_loudness", b.max_short_term_loudness / 100.0}}
                                       : Json(nullptr);
        j["broadcast"] = Json{{"description", text_json(b.description)},
                              {"originator", text_json(b.originator)},
                              {"originator_reference", text_json(b.originator_reference)},
                              {"origination_date", text_json(b.origination_date)},
                              {"origination_time", text_json(b.origination_time)},
                              {"time_reference", b.time_reference},
                              {"version", b.version},
                              {"loudness", loudness},
                              {"coding_history", text_json(b.coding_history)}};
    }
    if (m.ixml) j["ixml"] = text_json(*m.ixml);
    if (!m.cues.empty()) {
        Json markers = Json::array();
        for (const sigkit::CuePoint& cue : m.cues) {
            Json marker{{"id", cue.id}, {"frame", cue.sample_offset}, {"position", cue.position}};
            for (const sigkit::CueText& t : m.cue_texts) {
                if (t.cue_id != cue.id) continue;
                // The kind becomes the key, with labl spelled "label". Two texts of one kind on
                // the same cue share a key, so the later one stays; the "cue_texts" list under
                // "metadata" holds both.
                const std::string key = t.kind == "labl" ? "label" : t.kind;
                marker[key] = text_json(t.text);
                if (t.kind == "ltxt") marker["ltxt_frames"] = t.sample_length;
            }
            markers.push_back(marker);
        }
        j["markers"] = markers;
    }
    if (m.sampler) {
        Json loops = Json::array();
        for (const sigkit::SampleLoop& loop : m.sampler->loops) {
            loops.push_back(Json{{"cue_id", loop.cue_id},
                                 {"type", loop.type},
                                 {"start", loop.start},
                                 {"end", loop.end},
                                 {"play_count", loop.play_count}});
        }
        // Present whenever there is a sampler record, as an empty list if it has no loops.
        j["loops"] = loops;
        j["sampler"] = Json{{"sample_period_ns", m.sampler->sample_period},
                            {"midi_unity_note", m.sampler->midi_unity_note}};
    }
    if (m.instrument) {
        const sigkit::InstrumentInfo& i = *m.instrument;
        j["instrument"] = Json{{"unshifted_note", i.unshifted_note}, {"fine_tune", i.fine_tune}, {"gain", i.gain},
                               {"low_note", i.low_note},             {"high_note", i.high_note},
                               {"low_velocity", i.low_velocity},     {"high_velocity", i.high_velocity}};
    }
    if (!m.chunks.empty()) {
        Json chunks = Json::array();
        for (const sigkit::RawChunk& chunk : m.chunks) {
            // "bytes" is a count here but hex text under "metadata": a two-byte chunk gives 2 in
            // one and four digits in the other.
            chunks.push_back(Json{{"id", chunk.id}, {"bytes", chunk.bytes.size()}, {"after_data", chunk.after_data}});
        }
        j["other_chunks"] = chunks;
    }
    // The same under the names the Python module gives them; the keys
    // above stay for the callers that read them.
    j["metadata"] = metadata_object(m);
}

}  // namespace sigkit_command
