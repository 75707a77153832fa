#pragma once
// The names of the metadata records' fields (sigkit/core/metadata.hpp), one
// list for every front end: the Python module's dicts and the command's
// JSON give each field under the name and in the order these lists give.
// A front end walks a record with a visitor: visit(name, member, form).
//
// The record as a whole has the keys "tags" (each "id", "text"),
// "broadcast", "ixml", "cues", "cue_texts" (each "kind", then the cue text
// fields, then for an ltxt the ltxt fields), "sampler", "instrument" and
// "chunks" (each "id", "bytes", "after_data").

#include <cstdint>

#include "sigkit/core/metadata.hpp"

namespace sigkit {

/// What a field holds, for a front end to show it: `text` text as stored
/// (UTF-8 where it is), `bytes` bytes, `id` a 4-character chunk id, `code`
/// one character a byte, any length. The rest are as their type says:
/// numbers, the UMID as 64 bytes, the loops as a list of records.
enum class MetadataForm { number, text, bytes, id, code };

// Each record's fields once, in their order: visit(name, member, form),
// for a const record (to show it) and a mutable one (to fill it).

template <class B, class Visit>
void broadcast_fields(B& b, Visit&& visit) {
    visit("description", b.description, MetadataForm::text);
    visit("originator", b.originator, MetadataForm::text);
    visit("originator_reference", b.originator_reference, MetadataForm::text);
    visit("origination_date", b.origination_date, MetadataForm::text);
    visit("origination_time", b.origination_time, MetadataForm::text);
    visit("time_reference", b.time_reference, MetadataForm::number);
    visit("version", b.version, MetadataForm::number);
    visit("umid", b.umid, MetadataForm::bytes);
    visit("loudness_value", b.loudness_value, MetadataForm::number);
    visit("loudness_range", b.loudness_range, MetadataForm::number);
    visit("max_true_peak_level", b.max_true_peak_level, MetadataForm::number);
    visit("max_momentary_loudness", b.max_momentary_loudness, MetadataForm::number);
    visit("max_short_term_loudness", b.max_short_term_loudness, MetadataForm::number);
    visit("coding_history", b.coding_history, MetadataForm::text);
}

template <class C, class Visit>
void cue_fields(C& c, Visit&& visit) {
    visit("id", c.id, MetadataForm::number);
    visit("position", c.position, MetadataForm::number);
    visit("chunk_id", c.chunk_id, MetadataForm::id);
    visit("chunk_start", c.chunk_start, MetadataForm::number);
    visit("block_start", c.block_start, MetadataForm::number);
    visit("sample_offset", c.sample_offset, MetadataForm::number);
}

/// The fields of a labl or note; an ltxt has these and ltxt_fields.
template <class T, class Visit>
void cue_text_fields(T& t, Visit&& visit) {
    visit("cue_id", t.cue_id, MetadataForm::number);
    visit("text", t.text, MetadataForm::text);
}

template <class T, class Visit>
void ltxt_fields(T& t, Visit&& visit) {
    visit("sample_length", t.sample_length, MetadataForm::number);
    visit("purpose", t.purpose, MetadataForm::code);
    visit("country", t.country, MetadataForm::number);
    visit("language", t.language, MetadataForm::number);
    visit("dialect", t.dialect, MetadataForm::number);
    visit("code_page", t.code_page, MetadataForm::number);
}

template <class L, class Visit>
void loop_fields(L& l, Visit&& visit) {
    visit("cue_id", l.cue_id, MetadataForm::number);
    visit("type", l.type, MetadataForm::number);
    visit("start", l.start, MetadataForm::number);
    visit("end", l.end, MetadataForm::number);
    visit("fraction", l.fraction, MetadataForm::number);
    visit("play_count", l.play_count, MetadataForm::number);
}

template <class S, class Visit>
void sampler_fields(S& s, Visit&& visit) {
    visit("manufacturer", s.manufacturer, MetadataForm::number);
    visit("product", s.product, MetadataForm::number);
    visit("sample_period", s.sample_period, MetadataForm::number);
    visit("midi_unity_note", s.midi_unity_note, MetadataForm::number);
    visit("midi_pitch_fraction", s.midi_pitch_fraction, MetadataForm::number);
    visit("smpte_format", s.smpte_format, MetadataForm::number);
    visit("smpte_offset", s.smpte_offset, MetadataForm::number);
    visit("loops", s.loops, MetadataForm::number);
    visit("sampler_data", s.sampler_data, MetadataForm::bytes);
}

template <class I, class Visit>
void instrument_fields(I& i, Visit&& visit) {
    visit("unshifted_note", i.unshifted_note, MetadataForm::number);
    visit("fine_tune", i.fine_tune, MetadataForm::number);
    visit("gain", i.gain, MetadataForm::number);
    visit("low_note", i.low_note, MetadataForm::number);
    visit("high_note", i.high_note, MetadataForm::number);
    visit("low_velocity", i.low_velocity, MetadataForm::number);
    visit("high_velocity", i.high_velocity, MetadataForm::number);
}

}  // namespace sigkit
