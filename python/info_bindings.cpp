// sigkit.info: probe_audio on a path, and the dict of header fields every
// call that describes a file gives (info_dict).

#include <cstdint>
#include <string>

#include "arguments.hpp"
#include "bindings.hpp"
#include "calls.hpp"
#include "errors.hpp"
#include "sigkit/audio/audio_file.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/audio/info.hpp"
#include "sigkit/audio/stream.hpp"
#include "sigkit/wav/info.hpp"

namespace sigkit_python {

namespace {

using namespace pybind11::literals;

// A negative count stands for one that is not known: -1 becomes None, while 0 stays the number 0.
// Both branches are made py::object so that the conditional has one type.
py::object optional_count(int64_t value) { return value < 0 ? py::none() : py::object(py::int_(value)); }

/// Text as stored, byte for byte (latin-1 maps every byte to one character).
py::str latin1(const char* text, std::size_t size) {
    // The decode hands over a new reference, hence steal rather than borrow. Latin-1 accepts every
    // byte value, so a null result is a Python error such as lack of memory, never bad text.
    py::str s = py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(size), nullptr));
    if (!s) throw py::error_already_set();
    return s;
}

/// The listed chunks of any format's record, each {"id", "offset", "size"}:
/// four id bytes as stored (`id_bytes` 4: WAV and AIFF), or a name up to its
/// NUL (0: FLAC's block names).
template <class Chunk>
py::list chunk_list(const Chunk* chunks, int32_t count, int32_t listed_max, std::size_t id_bytes) {
    py::list list;
    // `count` may be larger than the number of entries the record keeps. With a count of 10 and a
    // listed_max of 8, the list has 8 dicts and the loop stays inside the array, while the callers
    // still report 10 as chunk_count.
    const int32_t listed = count < listed_max ? count : listed_max;
    for (int32_t i = 0; i < listed; ++i) {
        const Chunk& c = chunks[i];
        // Passing the length 4 keeps a NUL inside an id. strlen runs only where id_bytes is 0, so
        // the names given that way must be NUL-terminated.
        list.append(py::dict("id"_a = latin1(c.id, id_bytes != 0 ? id_bytes : std::strlen(c.id)), "offset"_a = c.offset, "size"_a = c.size));
    }
    return list;
}

py::dict info(const PathLike& path_value) {
    const PathArgument path = path_argument(path_value.value, "sigkit.info");
    // The header of any format; the metadata from the reader: a WAV file's
    // chunks, the tags of FLAC, Ogg Vorbis, Opus and MP3 files.
    sigkit::AudioInfo info{};
    sigkit::AudioMetadata metadata;
    // The lambda runs with the GIL released, so it may touch only C++ data: the info, the metadata
    // and the path's bytes. Building dicts and raising exceptions wait until it has returned.
    const auto [status, error_number] = without_gil([&] {
        const sigkit::Status probed = sigkit::probe_audio(&info, path.bytes.c_str());
        // The metadata needs a second opening of the file, through the reader, made only after a
        // good probe. AIFF and W64 files skip it and are given the empty metadata record.
        if (probed == sigkit::Status::ok && info.format != sigkit::AudioFormat::aiff &&
            info.format != sigkit::AudioFormat::w64) {
            sigkit::AudioReader reader;
            // A reader that will not open the file is no error here: the header fields are already
            // known, so the metadata stays empty and the probe's status is the one returned.
            if (reader.open(path.bytes.c_str()) == sigkit::Status::ok) metadata = reader.metadata();
        }
        return probed;
    });
    if (status != sigkit::Status::ok) raise_exception(file_exception(status, error_number, path));
    py::dict fields = info_dict(info);
    // Added here and not in info_dict, which has only the header to work from.
    fields["metadata"] = metadata_dict(metadata);
    return fields;
}

}  // namespace

// Picks the dict's shape by format. All three shapes share ten keys: container, encoding,
// channels, rate, frames, chunks, chunk_count, bits_per_sample, length_unknown and truncated. The
// rest depend on the format, so code that handles any file should count on those ten alone, and a
// change to one of them belongs in all three.
py::dict info_dict(const sigkit::AudioInfo& info) {
    if (info.format == sigkit::AudioFormat::wav) return info_dict(info.wav);
    if (info.format == sigkit::AudioFormat::aiff) {
        const sigkit::AiffInfo& a = info.aiff;
        // Here the frame count is given as it is, without optional_count, and length_unknown is
        // fixed at False. The compression type is taken as exactly four bytes, the compression
        // name up to its NUL.
        return py::dict("container"_a = a.aifc ? "AIFC" : "AIFF", "encoding"_a = sigkit::sample_encoding_name(a.encoding),
                        "channels"_a = a.channel_count, "rate"_a = a.sample_rate, "frames"_a = a.frame_count,
                        "chunks"_a = chunk_list(a.chunks, a.chunk_count, sigkit::aiff_listed_chunks_max, 4),
                        "chunk_count"_a = a.chunk_count, "bits_per_sample"_a = a.bits_per_sample,
                        "compression_type"_a = latin1(a.compression_type, 4),
                        "compression_name"_a = latin1(a.compression_name, std::strlen(a.compression_name)),
                        "little_endian"_a = a.little_endian, "declared_frames"_a = a.declared_frames,
                        "data_offset"_a = a.data_offset, "ssnd_offset"_a = a.ssnd_offset,
                        "ssnd_block_size"_a = a.ssnd_block_size, "format_version"_a = a.format_version,
                        "length_unknown"_a = false, "truncated"_a = a.truncated);
    }
    std::string container = sigkit::audio_format_name(info.format);
    // Raises ASCII letters only, whatever the locale: 'f' is 102, and 102 - 97 + 65 = 70 is 'F'.
    // Digits and other characters pass unchanged.
    for (char& c : container) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return py::dict("container"_a = container, "encoding"_a = sigkit::sample_encoding_name(info.encoding),
                    "channels"_a = info.channel_count, "rate"_a = info.sample_rate,
                    "frames"_a = optional_count(info.frame_count),
                    "chunks"_a = chunk_list(info.chunks, info.chunk_count, sigkit::audio_listed_chunks_max, 0),
                    "chunk_count"_a = info.chunk_count, "bits_per_sample"_a = info.bits_per_sample,
                    "length_unknown"_a = info.length_unknown, "truncated"_a = info.truncated);
}

py::dict info_dict(const sigkit::WavInfo& info) {
    const py::list chunks = chunk_list(info.chunks, info.chunk_count, sigkit::wav_listed_chunks_max, 4);
    // Both the frame count and the data size may be unknown, and each is then None rather than a
    // negative number.
    return py::dict("container"_a = sigkit::wav_container_name(info.container),
                    "encoding"_a = sigkit::sample_encoding_name(info.encoding), "channels"_a = info.channel_count,
                    "rate"_a = info.sample_rate, "frames"_a = optional_count(info.frame_count),
                    "chunks"_a = chunks, "chunk_count"_a = info.chunk_count,
                    "bits_per_sample"_a = info.bits_per_sample, "valid_bits"_a = info.valid_bits,
                    "format_tag"_a = info.format_tag, "sub_format_tag"_a = info.sub_format_tag,
                    "channel_mask"_a = info.channel_mask, "block_align"_a = info.block_align,
                    "samples_per_block"_a = info.samples_per_block, "data_offset"_a = info.data_offset,
                    "data_size"_a = optional_count(info.data_size), "length_unknown"_a = info.length_unknown,
                    "truncated"_a = info.truncated);
}

void add_info_functions(py::module_& module) {
    // `&info` must name a single function: an overload of info in this namespace would leave
    // pybind11 unable to tell which one is meant.
    module.def("info", &info, py::arg("path"),
               R"(What an audio file holds (WAV, AIFF and AIFF-C, and the other formats this build
reads; the format told from the content), from its headers, without decoding a sample: a dict
of the header fields, which sigkit.info gives as an Info (see help(sigkit.Info)).

Raises FileNotFoundError, IsADirectoryError, PermissionError or another OSError when the file
cannot be read, and AudioFileError when it is not a file sigkit understands.)");
}

}  // namespace sigkit_python
