// A file's metadata as a plain dict, and back. Text fields are str decoded
// from their bytes as UTF-8 with "surrogateescape", so that bytes that are
// not UTF-8 survive a round trip (each shows as a lone surrogate
// U+DC80..U+DCFF); bytes objects are taken too. Chunk ids are 4-character
// str decoded as Latin-1, one character a byte.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/core/metadata.hpp"
#include "sigkit/core/metadata_fields.hpp"
#include "sigkit/wav/stream.hpp"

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

py::dict as_dict(py::handle value, const char* what) {
    if (!PyDict_Check(value.ptr())) throw py::type_error(where(what) + " must be a dict");
    return py::reinterpret_borrow<py::dict>(value);
}

using Form = sigkit::MetadataForm;
using sigkit::broadcast_fields;
using sigkit::cue_fields;
using sigkit::cue_text_fields;
using sigkit::instrument_fields;
using sigkit::loop_fields;
using sigkit::ltxt_fields;
using sigkit::sampler_fields;

py::object to_python(const std::string& s, Form form) {
    if (form == Form::text) return text(s);
    if (form == Form::bytes) return py::bytes(s);
    return id_text(s);
}

py::object to_python(const std::array<unsigned char, 64>& umid, Form) {
    return py::bytes(reinterpret_cast<const char*>(umid.data()), umid.size());
}

py::object to_python(const std::vector<sigkit::SampleLoop>& loops, Form);

template <class T>
py::object to_python(const T& number, Form) {
    return py::cast(number);
}

/// Adds a record's fields to `d`.
struct PutFields {
    py::dict& d;
    template <class T>
    void operator()(const char* key, const T& member, Form form) const {
        d[key] = to_python(member, form);
    }
};

py::object to_python(const std::vector<sigkit::SampleLoop>& loops, Form) {
    py::list list;
    for (const sigkit::SampleLoop& l : loops) {
        py::dict d;
        loop_fields(l, PutFields{d});
        list.append(d);
    }
    return list;
}

/// The characters of a str as bytes, one a byte (Latin-1), or a bytes
/// object as it is.
std::string code_of(py::handle value, const char* field) {
    if (!PyUnicode_Check(value.ptr())) return bytes_of(value, field);
    PyObject* encoded = PyUnicode_AsLatin1String(value.ptr());
    if (!encoded) throw py::error_already_set();
    return std::string(py::reinterpret_steal<py::bytes>(encoded));
}

void from_python(py::handle value, const char* key, Form form, std::string* out) {
    *out = form == Form::id ? id_of(value, key) : form == Form::code ? code_of(value, key) : bytes_of(value, key);
}

void from_python(py::handle value, const char* key, Form, std::array<unsigned char, 64>* out) {
    const std::string bytes = bytes_of(value, key);
    if (bytes.size() != out->size()) throw py::value_error(where(key) + " must be 64 bytes");
    std::copy(bytes.begin(), bytes.end(), out->begin());
}

void from_python(py::handle value, const char* key, Form, std::vector<sigkit::SampleLoop>* out);

template <class T>
void from_python(py::handle value, const char*, Form, T* out) {
    *out = value.cast<T>();
}

/// Sets a record's fields from those of `d` that are present and not None.
struct TakeFields {
    const py::dict& d;
    template <class T>
    void operator()(const char* key, T& member, Form form) const {
        if (py::object v = field(d, key)) from_python(v, key, form, &member);
    }
};

void from_python(py::handle value, const char*, Form, std::vector<sigkit::SampleLoop>* out) {
    for (py::handle l : value) {
        sigkit::SampleLoop loop;
        loop_fields(loop, TakeFields{as_dict(l, "loop")});
        out->push_back(loop);
    }
}

/// The keys of the fields a record holds besides its tags.
std::vector<std::string> fields_besides_tags(const sigkit::AudioMetadata& m) {
    std::vector<std::string> keys;
    if (m.broadcast) keys.emplace_back("broadcast");
    if (m.ixml) keys.emplace_back("ixml");
    if (!m.cues.empty()) keys.emplace_back("cues");
    if (!m.cue_texts.empty()) keys.emplace_back("cue_texts");
    if (m.sampler) keys.emplace_back("sampler");
    if (m.instrument) keys.emplace_back("instrument");
    if (!m.chunks.empty()) keys.emplace_back("chunks");
    return keys;
}

/// What in `m` a FLAC file cannot keep, each named with the reason: the
/// fields besides the tags, the tags whose id has no Vorbis comment name,
/// and those whose text is not UTF-8. Empty when the writer takes it all.
std::string flac_refusals(const sigkit::AudioMetadata& m) {
    std::string refused;
    auto add = [&refused](const std::string& what) { refused += (refused.empty() ? "" : "; ") + what; };
    std::string fields;
    for (const std::string& key : fields_besides_tags(m)) fields += (fields.empty() ? "'" : ", '") + key + "'";
    if (!fields.empty()) add(fields + " (a FLAC file keeps tags only)");
    for (const sigkit::MetadataTag& tag : m.tags) {
        const std::string id = py::repr(id_text(tag.id));
        if (sigkit::audio_tag_comment_name(tag.id.c_str()) == nullptr) {
            add("tag " + id + " (its id has no Vorbis comment name)");
        } else if (!sigkit::audio_tag_writable(sigkit::AudioFormat::flac, tag)) {
            add("tag " + id + " (its text is not UTF-8, as a Vorbis comment must be)");
        }
    }
    return refused;
}

}  // namespace

void check_writable_metadata(const sigkit::AudioMetadata& metadata, sigkit::AudioFormat format) {
    const std::string function = "sigkit.write";
    if (format == sigkit::AudioFormat::wav) {
        const sigkit::Status checked = sigkit::check_wav_metadata(metadata);
        if (checked != sigkit::Status::ok) {
            throw py::value_error(function + ": metadata the WAV writer cannot store: " +
                                  sigkit::status_message(checked));
        }
        return;
    }
    const sigkit::AudioFormatDescriptor* row = sigkit::audio_format_descriptor(format);
    if (row == nullptr || row->tag_writable == nullptr) {
        // The formats whose writers keep metadata, from the format table.
        std::vector<std::string> keeping;
        for (const sigkit::AudioFormatDescriptor& each : sigkit::audio_formats()) {
            if (each.tag_writable != nullptr) keeping.emplace_back(each.title);
        }
        std::string names;
        for (std::size_t i = 0; i < keeping.size(); ++i) {
            names += (i == 0 ? "" : i + 1 == keeping.size() ? " and " : ", ") + keeping[i];
        }
        throw py::value_error(function + ": metadata is written to " + names + " files only, not " +
                              sigkit::audio_format_name(format));
    }
    if (format == sigkit::AudioFormat::flac) {
        const std::string refused = flac_refusals(metadata);
        if (!refused.empty()) throw py::value_error(function + ": metadata a FLAC file cannot keep: " + refused);
        return;
    }
    std::string refused;
    for (const std::string& key : fields_besides_tags(metadata)) refused += (refused.empty() ? "'" : ", '") + key + "'";
    if (!refused.empty()) refused += " (it keeps tags only)";
    for (const sigkit::MetadataTag& tag : metadata.tags) {
        if (!row->tag_writable(tag)) {
            refused += (refused.empty() ? "tag " : "; tag ") + std::string(py::repr(id_text(tag.id)));
        }
    }
    if (!refused.empty()) {
        throw py::value_error(function + ": metadata " + row->title + " files cannot keep: " + refused + " (they keep " +
                              row->tags + ")");
    }
}

py::dict metadata_dict(const sigkit::AudioMetadata& m) {
    py::list tags;
    for (const sigkit::MetadataTag& t : m.tags) tags.append(py::dict("id"_a = id_text(t.id), "text"_a = text(t.text)));
    py::object broadcast = py::none();
    if (m.broadcast) {
        py::dict d;
        broadcast_fields(*m.broadcast, PutFields{d});
        broadcast = d;
    }
    py::list cues;
    for (const sigkit::CuePoint& c : m.cues) {
        py::dict d;
        cue_fields(c, PutFields{d});
        cues.append(d);
    }
    py::list cue_texts;
    for (const sigkit::CueText& t : m.cue_texts) {
        py::dict d("kind"_a = id_text(t.kind));
        cue_text_fields(t, PutFields{d});
        if (t.kind == "ltxt") ltxt_fields(t, PutFields{d});
        cue_texts.append(d);
    }
    py::object sampler = py::none();
    if (m.sampler) {
        py::dict d;
        sampler_fields(*m.sampler, PutFields{d});
        sampler = d;
    }
    py::object instrument = py::none();
    if (m.instrument) {
        py::dict d;
        instrument_fields(*m.instrument, PutFields{d});
        instrument = d;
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
        sigkit::BroadcastInfo info;
        broadcast_fields(info, TakeFields{as_dict(b, "broadcast")});
        m.broadcast = info;
    }
    if (py::object x = field(d, "ixml")) m.ixml = bytes_of(x, "ixml");
    if (py::object cues = field(d, "cues")) {
        for (py::handle c : cues) {
            const py::dict cd = as_dict(c, "cue");
            sigkit::CuePoint cue;
            cue_fields(cue, TakeFields{cd});
            if (!field(cd, "position")) cue.position = cue.sample_offset;
            m.cues.push_back(cue);
        }
    }
    if (py::object texts = field(d, "cue_texts")) {
        for (py::handle t : texts) {
            const py::dict td = as_dict(t, "cue text");
            sigkit::CueText ct;
            ct.kind = id_of(td["kind"], "cue text kind");
            cue_text_fields(ct, TakeFields{td});
            ltxt_fields(ct, TakeFields{td});
            m.cue_texts.push_back(ct);
        }
    }
    if (py::object s = field(d, "sampler")) {
        sigkit::SamplerInfo info;
        sampler_fields(info, TakeFields{as_dict(s, "sampler")});
        m.sampler = info;
    }
    if (py::object i = field(d, "instrument")) {
        sigkit::InstrumentInfo info;
        instrument_fields(info, TakeFields{as_dict(i, "instrument")});
        m.instrument = info;
    }
    if (py::object chunks = field(d, "chunks")) {
        for (py::handle c : chunks) {
            const py::dict cd = as_dict(c, "chunk");
            sigkit::RawChunk chunk;
            chunk.id = id_of(cd["id"], "chunk id");
            TakeFields{cd}("bytes", chunk.bytes, Form::bytes);
            TakeFields{cd}("after_data", chunk.after_data, Form::number);
            m.chunks.push_back(chunk);
        }
    }
    return m;
}

}  // namespace sigkit_python
