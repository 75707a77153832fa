// A file's metadata as a plain dict, and back. Text fields are str decoded
// from their bytes as UTF-8 with "surrogateescape", so that bytes that are
// not UTF-8 survive a round trip (each shows as a lone surrogate
// U+DC80..U+DCFF); bytes objects are taken too. Chunk ids are 4-character
// str decoded as Latin-1, one character a byte.

#include <string>

#include "bindings.hpp"
#include "sigkit/core/metadata.hpp"

namespace sigkit_python {

namespace {

using namespace pybind11::literals;

py::str text(const std::string& bytes) {
    PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

py::str id_text(const std::string& id) {
    PyObject* s = PyUnicode_DecodeLatin1(id.data(), static_cast<Py_ssize_t>(id.size()), nullptr);
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

std::string where(const char* field) { return std::string("sigkit.write: metadata ") + field; }

/// The bytes of a str (UTF-8, surrogateescape) or a bytes object.
std::string bytes_of(py::handle value, const char* field) {
    if (PyBytes_Check(value.ptr())) return std::string(py::reinterpret_borrow<py::bytes>(value));
    if (!PyUnicode_Check(value.ptr())) throw py::type_error(where(field) + " must be str or bytes");
    PyObject* encoded = PyUnicode_AsEncodedString(value.ptr(), "utf-8", "surrogateescape");
    if (!encoded) throw py::error_already_set();
    return std::string(py::reinterpret_steal<py::bytes>(encoded));
}

/// A chunk id: 4 characters of Latin-1 (or 4 bytes).
std::string id_of(py::handle value, const char* field) {
    std::string id;
    if (PyUnicode_Check(value.ptr())) {
        PyObject* encoded = PyUnicode_AsLatin1String(value.ptr());
        if (!encoded) throw py::error_already_set();
        id = std::string(py::reinterpret_steal<py::bytes>(encoded));
    } else {
        id = bytes_of(value, field);
    }
    if (id.size() != 4) throw py::value_error(where(field) + " must be 4 characters, not '" + id + "'");
    return id;
}

/// dict[key] when present and not None.
py::object field(const py::dict& d, const char* key) {
    return d.contains(key) && !d[key].is_none() ? py::object(d[key]) : py::object();
}

template <class T>
void take(const py::dict& d, const char* key, T* out) {
    if (py::object v = field(d, key)) *out = v.cast<T>();
}

void take_text(const py::dict& d, const char* key, std::string* out) {
    if (py::object v = field(d, key)) *out = bytes_of(v, key);
}

py::dict as_dict(py::handle value, const char* what) {
    if (!PyDict_Check(value.ptr())) throw py::type_error(where(what) + " must be a dict");
    return py::reinterpret_borrow<py::dict>(value);
}

}  // namespace

py::dict metadata_dict(const sigkit::AudioMetadata& m) {
    py::list tags;
    for (const sigkit::MetadataTag& t : m.tags) tags.append(py::dict("id"_a = id_text(t.id), "text"_a = text(t.text)));
    py::object broadcast = py::none();
    if (m.broadcast) {
        const sigkit::BroadcastInfo& b = *m.broadcast;
        broadcast = py::dict(
            "description"_a = text(b.description), "originator"_a = text(b.originator),
            "originator_reference"_a = text(b.originator_reference), "origination_date"_a = text(b.origination_date),
            "origination_time"_a = text(b.origination_time), "time_reference"_a = b.time_reference,
            "version"_a = b.version,
            "umid"_a = py::bytes(reinterpret_cast<const char*>(b.umid.data()), b.umid.size()),
            "loudness_value"_a = b.loudness_value, "loudness_range"_a = b.loudness_range,
            "max_true_peak_level"_a = b.max_true_peak_level, "max_momentary_loudness"_a = b.max_momentary_loudness,
            "max_short_term_loudness"_a = b.max_short_term_loudness, "coding_history"_a = text(b.coding_history));
    }
    py::list cues;
    for (const sigkit::CuePoint& c : m.cues) {
        cues.append(py::dict("id"_a = c.id, "position"_a = c.position, "chunk_id"_a = id_text(c.chunk_id),
                             "chunk_start"_a = c.chunk_start, "block_start"_a = c.block_start,
                             "sample_offset"_a = c.sample_offset));
    }
    py::list cue_texts;
    for (const sigkit::CueText& t : m.cue_texts) {
        py::dict d("kind"_a = id_text(t.kind), "cue_id"_a = t.cue_id, "text"_a = text(t.text));
        if (t.kind == "ltxt") {
            d["sample_length"] = t.sample_length;
            d["purpose"] = id_text(t.purpose);
            d["country"] = t.country;
            d["language"] = t.language;
            d["dialect"] = t.dialect;
            d["code_page"] = t.code_page;
        }
        cue_texts.append(d);
    }
    py::object sampler = py::none();
    if (m.sampler) {
        const sigkit::SamplerInfo& s = *m.sampler;
        py::list loops;
        for (const sigkit::SampleLoop& l : s.loops) {
            loops.append(py::dict("cue_id"_a = l.cue_id, "type"_a = l.type, "start"_a = l.start, "end"_a = l.end,
                                  "fraction"_a = l.fraction, "play_count"_a = l.play_count));
        }
        sampler = py::dict("manufacturer"_a = s.manufacturer, "product"_a = s.product,
                           "sample_period"_a = s.sample_period, "midi_unity_note"_a = s.midi_unity_note,
                           "midi_pitch_fraction"_a = s.midi_pitch_fraction, "smpte_format"_a = s.smpte_format,
                           "smpte_offset"_a = s.smpte_offset, "loops"_a = loops,
                           "sampler_data"_a = py::bytes(s.sampler_data));
    }
    py::object instrument = py::none();
    if (m.instrument) {
        const sigkit::InstrumentInfo& i = *m.instrument;
        instrument = py::dict("unshifted_note"_a = i.unshifted_note, "fine_tune"_a = i.fine_tune, "gain"_a = i.gain,
                              "low_note"_a = i.low_note, "high_note"_a = i.high_note,
                              "low_velocity"_a = i.low_velocity, "high_velocity"_a = i.high_velocity);
    }
    py::list chunks;
    for (const sigkit::RawChunk& c : m.chunks) {
        chunks.append(py::dict("id"_a = id_text(c.id), "bytes"_a = py::bytes(c.bytes), "after_data"_a = c.after_data));
    }
    return py::dict("tags"_a = tags, "broadcast"_a = broadcast,
                    "ixml"_a = m.ixml ? py::object(text(*m.ixml)) : py::object(py::none()), "cues"_a = cues,
                    "cue_texts"_a = cue_texts, "sampler"_a = sampler, "instrument"_a = instrument,
                    "chunks"_a = chunks);
}

sigkit::AudioMetadata metadata_from(py::handle value) {
    const py::dict d = as_dict(value, "");
    sigkit::AudioMetadata m;
    if (py::object tags = field(d, "tags")) {
        for (py::handle t : tags) {
            const py::dict tag = as_dict(t, "tag");
            m.tags.push_back({id_of(tag["id"], "tag id"), bytes_of(tag["text"], "tag text")});
        }
    }
    if (py::object b = field(d, "broadcast")) {
        const py::dict bd = as_dict(b, "broadcast");
        sigkit::BroadcastInfo info;
        take_text(bd, "description", &info.description);
        take_text(bd, "originator", &info.originator);
        take_text(bd, "originator_reference", &info.originator_reference);
        take_text(bd, "origination_date", &info.origination_date);
        take_text(bd, "origination_time", &info.origination_time);
        take(bd, "time_reference", &info.time_reference);
        take(bd, "version", &info.version);
        if (py::object umid = field(bd, "umid")) {
            const std::string bytes = bytes_of(umid, "umid");
            if (bytes.size() != info.umid.size()) throw py::value_error(where("umid") + " must be 64 bytes");
            std::copy(bytes.begin(), bytes.end(), info.umid.begin());
        }
        take(bd, "loudness_value", &info.loudness_value);
        take(bd, "loudness_range", &info.loudness_range);
        take(bd, "max_true_peak_level", &info.max_true_peak_level);
        take(bd, "max_momentary_loudness", &info.max_momentary_loudness);
        take(bd, "max_short_term_loudness", &info.max_short_term_loudness);
        take_text(bd, "coding_history", &info.coding_history);
        m.broadcast = info;
    }
    if (py::object x = field(d, "ixml")) m.ixml = bytes_of(x, "ixml");
    if (py::object cues = field(d, "cues")) {
        for (py::handle c : cues) {
            const py::dict cd = as_dict(c, "cue");
            sigkit::CuePoint cue;
            take(cd, "id", &cue.id);
            take(cd, "sample_offset", &cue.sample_offset);
            cue.position = cue.sample_offset;
            take(cd, "position", &cue.position);
            if (py::object chunk = field(cd, "chunk_id")) cue.chunk_id = id_of(chunk, "cue chunk_id");
            take(cd, "chunk_start", &cue.chunk_start);
            take(cd, "block_start", &cue.block_start);
            m.cues.push_back(cue);
        }
    }
    if (py::object texts = field(d, "cue_texts")) {
        for (py::handle t : texts) {
            const py::dict td = as_dict(t, "cue text");
            sigkit::CueText ct;
            ct.kind = id_of(td["kind"], "cue text kind");
            take(td, "cue_id", &ct.cue_id);
            take_text(td, "text", &ct.text);
            take(td, "sample_length", &ct.sample_length);
            take_text(td, "purpose", &ct.purpose);
            take(td, "country", &ct.country);
            take(td, "language", &ct.language);
            take(td, "dialect", &ct.dialect);
            take(td, "code_page", &ct.code_page);
            m.cue_texts.push_back(ct);
        }
    }
    if (py::object s = field(d, "sampler")) {
        const py::dict sd = as_dict(s, "sampler");
        sigkit::SamplerInfo info;
        take(sd, "manufacturer", &info.manufacturer);
        take(sd, "product", &info.product);
        take(sd, "sample_period", &info.sample_period);
        take(sd, "midi_unity_note", &info.midi_unity_note);
        take(sd, "midi_pitch_fraction", &info.midi_pitch_fraction);
        take(sd, "smpte_format", &info.smpte_format);
        take(sd, "smpte_offset", &info.smpte_offset);
        if (py::object loops = field(sd, "loops")) {
            for (py::handle l : loops) {
                const py::dict ld = as_dict(l, "loop");
                sigkit::SampleLoop loop;
                take(ld, "cue_id", &loop.cue_id);
                take(ld, "type", &loop.type);
                take(ld, "start", &loop.start);
                take(ld, "end", &loop.end);
                take(ld, "fraction", &loop.fraction);
                take(ld, "play_count", &loop.play_count);
                info.loops.push_back(loop);
            }
        }
        take_text(sd, "sampler_data", &info.sampler_data);
        m.sampler = info;
    }
    if (py::object i = field(d, "instrument")) {
        const py::dict id = as_dict(i, "instrument");
        sigkit::InstrumentInfo info;
        take(id, "unshifted_note", &info.unshifted_note);
        take(id, "fine_tune", &info.fine_tune);
        take(id, "gain", &info.gain);
        take(id, "low_note", &info.low_note);
        take(id, "high_note", &info.high_note);
        take(id, "low_velocity", &info.low_velocity);
        take(id, "high_velocity", &info.high_velocity);
        m.instrument = info;
    }
    if (py::object chunks = field(d, "chunks")) {
        for (py::handle c : chunks) {
            const py::dict cd = as_dict(c, "chunk");
            sigkit::RawChunk chunk;
            chunk.id = id_of(cd["id"], "chunk id");
            take_text(cd, "bytes", &chunk.bytes);
            take(cd, "after_data", &chunk.after_data);
            m.chunks.push_back(chunk);
        }
    }
    return m;
}

}  // namespace sigkit_python
