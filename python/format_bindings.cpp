// sigkit.available_formats, available_subtypes and format_extensions: the
// library's format table as python-soundfile shows its own.

#include <string>

#include "bindings.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/audio/stream.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit_python {

namespace {

/// One line on each encoding, for available_subtypes.
const char* encoding_description(sigkit::SampleEncoding encoding) {
    switch (encoding) {
        case sigkit::SampleEncoding::pcm_u8: return "8-bit linear PCM (unsigned in WAV, signed in AIFF, AU and FLAC)";
        case sigkit::SampleEncoding::pcm_s16: return "16-bit signed linear PCM";
        case sigkit::SampleEncoding::pcm_s24: return "24-bit signed linear PCM";
        case sigkit::SampleEncoding::pcm_s32: return "32-bit signed linear PCM";
        case sigkit::SampleEncoding::float32: return "32-bit IEEE float";
        case sigkit::SampleEncoding::float64: return "64-bit IEEE float";
        case sigkit::SampleEncoding::mulaw: return "G.711 mu-law";
        case sigkit::SampleEncoding::alaw: return "G.711 A-law";
        case sigkit::SampleEncoding::ima_adpcm: return "IMA ADPCM (mono)";
        case sigkit::SampleEncoding::ms_adpcm: return "Microsoft ADPCM";
        case sigkit::SampleEncoding::unsupported: break;
    }
    // Reached for unsupported and for a value outside the enumerators. The loop in
    // available_subtypes stops short of unsupported, so this empty text does not show up there.
    return "";
}

// Gives a reference to the table row itself, not a copy, because the callers pick out their row by
// comparing addresses with the rows of audio_formats(). An unknown name ends in a ValueError that
// starts with `function`, the public name of the call.
const sigkit::AudioFormatDescriptor& row_named(const std::string& name, const char* function) {
    sigkit::AudioFormat format;
    // A Python str may hold a NUL, and c_str() would end the name there: "wav\0x" would be looked
    // up as "wav". The search comes first so that such a name is refused as a whole. `format` is
    // read only once the parse has set it.
    if (name.find('\0') != std::string::npos || !sigkit::parse_audio_format(name.c_str(), &format)) {
        throw py::value_error(std::string(function) + ": unknown format '" + name + "'");
    }
    return *sigkit::audio_format_descriptor(format);
}

py::dict available_formats() {
    py::dict formats;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
        // A row that can be neither read nor written in this build stays out of the dict.
        if (row.readable || row.writable) formats[row.name] = row.description;
    }
    return formats;
}

py::dict available_subtypes(const py::object& format_name) {
    const char* function = "sigkit.available_subtypes";
    const sigkit::AudioFormatDescriptor* only = nullptr;
    if (!format_name.is_none()) only = &row_named(py::cast<std::string>(format_name), function);
    py::dict subtypes;
    // Counts through the encodings by number, which relies on them running from 0 without gaps and
    // on unsupported coming last. An encoding placed after it in the enumeration would not be
    // listed.
    for (int e = 0; e < static_cast<int>(sigkit::SampleEncoding::unsupported); ++e) {
        const auto encoding = static_cast<sigkit::SampleEncoding>(e);
        bool written = false;
        for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
            // With no format named, one row that takes the encoding is enough; otherwise only the
            // row at that address counts. The question is put for one channel, so an encoding
            // limited to mono is still listed.
            if ((only == nullptr || only == &row) && sigkit::audio_encoding_writable(row.format, encoding, 1)) {
                written = true;
            }
        }
        if (written) subtypes[sigkit::sample_encoding_name(encoding)] = encoding_description(encoding);
    }
    return subtypes;
}

py::tuple format_extensions(const py::object& format_name) {
    const char* function = "sigkit.format_extensions";
    const sigkit::AudioFormatDescriptor* only = nullptr;
    if (!format_name.is_none()) only = &row_named(py::cast<std::string>(format_name), function);
    py::list extensions;
    for (const sigkit::AudioFormatDescriptor& row : sigkit::audio_formats()) {
        if (only != nullptr && only != &row) continue;
        // The row's extensions end with a null pointer and are stored without the dot, so "wav" is
        // given as ".wav". Unlike available_formats, this does not look at whether the build reads
        // or writes the row.
        for (const char* const* e = row.extensions; *e != nullptr; ++e) extensions.append("." + std::string(*e));
    }
    return py::tuple(extensions);
}

}  // namespace

void add_format_functions(py::module_& module) {
    module.def("available_formats", &available_formats,
               R"(The formats this build reads or writes: a dict of each format's name (as
sigkit.write's `format` takes it) to a one-line description, as soundfile.available_formats has
them.)");
    module.def("available_subtypes", &available_subtypes, py::arg("format") = py::none(),
               R"(The encodings sigkit.write takes (in one channel), for the format named `format` or,
with None, for any: a dict of each encoding's name (as `encoding` takes it) to a description, as
soundfile.available_subtypes has them. Empty for a format this build does not write; ValueError
for a name that is no format.)");
    module.def("format_extensions", &format_extensions, py::arg("format") = py::none(),
               R"(The file name extensions (".wav", lower case) that name the format `format` or, with
None, any format: sigkit.write takes an output's format from them. ValueError for a name that
is no format.)");
}

}  // namespace sigkit_python
