// sigkit.info, sigkit.read and sigkit.write: probe_audio, read_audio and
// write_audio on paths (a WAV file through the WAV routines, as before),
// with the GIL released while the file is worked on.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <cstring>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "sigkit/audio/audio_file.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"

namespace sigkit_python {

namespace {

using namespace pybind11::literals;

/// Every encoding that write() takes, for messages.
constexpr const char* writable_encodings =
    "pcm_u8, pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw, alaw, ima_adpcm (mono)";

py::object optional_count(int64_t value) { return value < 0 ? py::none() : py::object(py::int_(value)); }

/// Runs a call of the WAV library without the GIL; returns its status and
/// the errno it left.
template <class Call>
std::pair<sigkit::Status, int> without_gil(const Call& call) {
    py::gil_scoped_release unlocked;
    errno = 0;
    const sigkit::Status status = call();
    return {status, errno};
}

py::dict info(const PathLike& path_value) {
    const PathArgument path = path_argument(path_value.value, "sigkit.info");
    // The header of any format; the metadata from the reader: a WAV file's
    // chunks, the tags of FLAC, Ogg Vorbis, Opus and MP3 files.
    sigkit::AudioInfo info{};
    sigkit::AudioMetadata metadata;
    const auto [status, error_number] = without_gil([&] {
        const sigkit::Status probed = sigkit::probe_audio(&info, path.bytes.c_str());
        if (probed == sigkit::Status::ok && info.format != sigkit::AudioFormat::aiff &&
            info.format != sigkit::AudioFormat::w64) {
            sigkit::AudioReader reader;
            if (reader.open(path.bytes.c_str()) == sigkit::Status::ok) metadata = reader.metadata();
        }
        return probed;
    });
    if (status != sigkit::Status::ok) raise_exception(file_exception(status, error_number, path));
    py::dict fields = info_dict(info);
    fields["metadata"] = metadata_dict(metadata);
    return fields;
}

py::tuple read(const PathLike& path_value) {
    const PathArgument path = path_argument(path_value.value, "sigkit.read");
    sigkit::MultiSignal signal{};
    const auto [status, error_number] = without_gil([&] { return sigkit::read_audio(&signal, path.bytes.c_str()); });
    MallocBuffer samples(signal.samples);  // owned from here on, whatever happens
    auto result = [&] {
        return py::make_tuple(signal_result(std::move(samples), signal.frame_count, signal.channel_count, false),
                              signal.sample_rate);
    };
    if (status == sigkit::Status::ok) return result();
    py::object error = file_exception(status, error_number, path);
    // A file cut short: the frames it holds go with the exception, so that
    // nothing read is lost.
    if (status == sigkit::Status::data_truncated) error.attr("partial") = result();
    raise_exception(error);
}

/// A whole file's samples rounded to float32: the array, its frames,
/// channels and rate as read_audio gives them.
struct FloatSignal {
    FloatBuffer samples;
    int64_t frames = 0;
    int32_t channels = 0;
    int32_t rate = 0;
};

/// The rest of `reader`'s frames, decoded a block at a time as read_audio
/// decodes them, each block's doubles rounded straight into the float
/// array; read_audio's statuses for the formats it reads this way.
sigkit::Status decode_floats(sigkit::AudioReader& reader, FloatSignal* out) {
    using S = sigkit::Status;
    const sigkit::AudioInfo& info = reader.info();
    const int64_t channels = info.channel_count;
    // read_audio's block: 16384 frames, fewer where a block of doubles
    // would pass 1 MiB.
    const int64_t fit = (int64_t{1} << 20) / static_cast<int64_t>(sizeof(double)) / channels;
    const int64_t block = fit < 1 ? 1 : fit < 16384 ? fit : 16384;
    std::unique_ptr<double[]> scratch(new (std::nothrow) double[static_cast<std::size_t>(block * channels)]);
    if (!scratch) return S::out_of_memory;
    // The array doubles as the frames come: a header's count is never
    // trusted for an allocation, and the pages past the frames written are
    // never touched.
    float* samples = nullptr;
    int64_t capacity = 0;
    int64_t frames = 0;
    S status = S::ok;
    for (;;) {
        if (frames + block > capacity) {
            const int64_t wanted = capacity == 0 ? block : capacity * 2;
            if (wanted > INT64_MAX / channels / static_cast<int64_t>(sizeof(double))) {
                status = S::too_large;
                break;
            }
            auto* grown =
                static_cast<float*>(std::realloc(samples, static_cast<std::size_t>(wanted * channels) * sizeof(float)));
            if (grown == nullptr) {
                std::free(samples);
                return S::out_of_memory;
            }
            samples = grown;
            capacity = wanted;
        }
        int64_t got = 0;
        status = reader.read(scratch.get(), block, &got);
        doubles_to_floats(scratch.get(), got * channels, samples + frames * channels);
        frames += got;
        if (status != S::ok || got < block) break;
    }
    if (status == S::unsupported_encoding || status == S::out_of_memory) {
        std::free(samples);
        return status;
    }
    if (frames == 0) {
        std::free(samples);
        samples = nullptr;
    } else if (frames < capacity) {
        auto* fitted =
            static_cast<float*>(std::realloc(samples, static_cast<std::size_t>(frames * channels) * sizeof(float)));
        if (fitted != nullptr) samples = fitted;
    }
    out->samples.reset(samples);
    out->frames = frames;
    out->channels = info.channel_count;
    out->rate = info.sample_rate;
    return status;
}

bool regular_file(const char* path) {
    struct stat about {};
    return ::stat(path, &about) == 0 && S_ISREG(about.st_mode);
}

/// read_audio's samples, each double rounded to the nearest float, with
/// read_audio's statuses, decoded straight into the float array (the
/// memory touched is the result's and one block's). A WAV file goes
/// through the streaming reader, which gives read_wav's doubles and
/// statuses; where that reader will not open it, or for a pipe or a file
/// of no known format, read_audio reads the whole file as doubles, which
/// are then narrowed in place.
sigkit::Status read_floats(FloatSignal* out, const char* path) {
    using S = sigkit::Status;
    sigkit::AudioFormat format = sigkit::AudioFormat::wav;
    bool known = false;
    const S looked = sigkit::probe_audio_format(path, &format, &known);
    if (looked != S::ok) return looked;
    if (known && (format != sigkit::AudioFormat::wav || regular_file(path))) {
        sigkit::AudioReader reader;
        const S opened = reader.open(path);
        if (opened == S::ok) {
            const S status = decode_floats(reader, out);
            // read_wav's rule: a file that ends before its declared frames
            // is cut short even where not one frame is missing from a read.
            if (status == S::ok && format == sigkit::AudioFormat::wav && reader.info().truncated) {
                return S::data_truncated;
            }
            return status;
        }
        if (format != sigkit::AudioFormat::wav) return opened;
    }
    sigkit::MultiSignal signal{};
    const S status = sigkit::read_audio(&signal, path);
    MallocBuffer doubles(signal.samples);
    if (status != S::ok && status != S::data_truncated && status != S::read_failed) return status;
    out->samples = narrowed_in_place(std::move(doubles), signal.frame_count * signal.channel_count);
    out->frames = signal.frame_count;
    out->channels = signal.channel_count;
    out->rate = signal.sample_rate;
    return status;
}

/// read() with float32 samples, of the same shape and statuses.
py::tuple read_float32(const PathLike& path_value) {
    const PathArgument path = path_argument(path_value.value, "sigkit.read");
    FloatSignal signal;
    const auto [status, error_number] = without_gil([&] { return read_floats(&signal, path.bytes.c_str()); });
    auto result = [&] {
        return py::make_tuple(float_result(std::move(signal.samples), {static_cast<py::ssize_t>(signal.frames),
                                                                        static_cast<py::ssize_t>(signal.channels)}),
                              signal.rate);
    };
    if (status == sigkit::Status::ok) return result();
    py::object error = file_exception(status, error_number, path);
    if (status == sigkit::Status::data_truncated) error.attr("partial") = result();
    raise_exception(error);
}

/// write_wav's bytes through a WavWriter that adds the metadata chunks.
sigkit::Status write_with_metadata(const sigkit::MultiSignal& signal, const char* path, sigkit::SampleEncoding encoding,
                                   const sigkit::AudioMetadata& metadata) {
    sigkit::WavWriterOptions options;
    options.metadata = &metadata;
    sigkit::WavWriter out;
    const sigkit::Status opened = out.open(path, encoding, signal.sample_rate, signal.channel_count, options);
    if (opened != sigkit::Status::ok) return opened;
    const sigkit::Status written = out.write(signal.samples, signal.frame_count);
    const sigkit::Status closed = out.close();
    return written != sigkit::Status::ok ? written : closed;
}

/// The format of write()'s output: `format_name` when given, else the one
/// the path's extension names, else WAV. A format this build does not write
/// is refused (never written as WAV under another format's name).
sigkit::AudioFormat output_format(const PathArgument& path, const py::object& format_name, const char* function) {
    sigkit::AudioFormat format = sigkit::AudioFormat::wav;
    if (!format_name.is_none()) {
        const std::string name = py::cast<std::string>(format_name);
        if (!sigkit::parse_audio_format(name.c_str(), &format)) {
            throw py::value_error(std::string(function) + ": unknown format '" + name + "'");
        }
    } else if (!sigkit::audio_format_from_extension(path.bytes.c_str(), &format)) {
        return sigkit::AudioFormat::wav;
    }
    if (!sigkit::audio_format_writable(format)) {
        throw py::value_error(std::string(function) + ": this sigkit does not write " +
                              sigkit::audio_format_name(format) + " files");
    }
    return format;
}

void write(const PathLike& path_value, const ArrayLike& samples_value, int64_t rate_value, const std::string& encoding_name,
           const py::object& format_name, const py::object& metadata_value) {
    const char* function = "sigkit.write";
    sigkit::SampleEncoding encoding;
    if (!sigkit::parse_sample_encoding(encoding_name.c_str(), &encoding)) {
        throw py::value_error(std::string(function) + ": unknown encoding '" + encoding_name + "'; one of " +
                              writable_encodings);
    }
    const SignalArgument samples = signal_argument(samples_value.value, function, "samples", 65535);
    const int32_t rate = int32_argument(rate_value, 1, function, "rate");
    const PathArgument path = path_argument(path_value.value, function);
    const sigkit::AudioFormat format = output_format(path, format_name, function);
    // The record only points at the caller's array, which the writer reads.
    const sigkit::MultiSignal signal{rate, sigkit::wav_encoding_bits(encoding), samples.channels, samples.frames,
                                     const_cast<double*>(samples.data())};
    using S = sigkit::Status;
    const bool with_metadata = !metadata_value.is_none();
    const sigkit::AudioMetadata metadata = with_metadata ? metadata_from(metadata_value) : sigkit::AudioMetadata{};
    // Metadata the format cannot keep is refused before the file is touched.
    if (with_metadata) check_writable_metadata(metadata, format);
    const auto [status, error_number] = without_gil([&] {
        if (with_metadata && format == sigkit::AudioFormat::wav) {
            return write_with_metadata(signal, path.bytes.c_str(), encoding, metadata);
        }
        sigkit::AudioWriteOptions options;
        if (with_metadata) options.metadata = &metadata;  // FLAC: the tags as Vorbis comments
        return sigkit::write_audio(&signal, path.bytes.c_str(), format, encoding, options);
    });
    if (status == S::ok) return;
    if (status == S::unsupported_encoding || status == S::too_large || status == S::invalid_signal) {
        // Nothing was written: the arguments are what is wrong.
        throw py::value_error(std::string(function) + ": " + sigkit::status_message(status) + " (" +
                              sigkit::audio_format_name(format) + " " + encoding_name + ", " + std::to_string(samples.channels) + " channels, rate " +
                              std::to_string(rate) + ")");
    }
    raise_exception(file_exception(status, error_number, path));
}

}  // namespace

namespace {

/// Text as stored, byte for byte (latin-1 maps every byte to one character).
py::str latin1(const char* text, std::size_t size) {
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
    const int32_t listed = count < listed_max ? count : listed_max;
    for (int32_t i = 0; i < listed; ++i) {
        const Chunk& c = chunks[i];
        list.append(py::dict("id"_a = latin1(c.id, id_bytes != 0 ? id_bytes : std::strlen(c.id)), "offset"_a = c.offset, "size"_a = c.size));
    }
    return list;
}

}  // namespace

py::dict info_dict(const sigkit::AudioInfo& info) {
    if (info.format == sigkit::AudioFormat::wav) return info_dict(info.wav);
    if (info.format == sigkit::AudioFormat::aiff) {
        const sigkit::AiffInfo& a = info.aiff;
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


void add_wav_functions(py::module_& module) {
    module.def("info", &info, py::arg("path"),
               R"(What an audio file holds (WAV, AIFF and AIFF-C, and the other formats this build
reads; the format told from the content), from its headers, without decoding a sample: a dict
of the header fields, which sigkit.info gives as an Info (see help(sigkit.Info)).

Raises FileNotFoundError, IsADirectoryError, PermissionError or another OSError when the file
cannot be read, and AudioFileError when it is not a file sigkit understands.)");

    module.def("read", &read, py::arg("path"),
               R"(Reads a whole audio file (WAV, AIFF and AIFF-C, and the other formats this build reads;
the format told from the content) of any encoding but "unsupported", any channel count.

path: str, bytes or os.PathLike.

Returns (samples, rate): samples a float64 array of shape (frames, channels), frame by frame,
exactly the doubles of the C++ read_audio (an n-bit code c gives c / 2**(n-1), floats their
stored value, unclamped); rate in frames per second. The array owns the library's buffer (no
copy). The GIL is released while the file is read.

Raises FileNotFoundError, IsADirectoryError, PermissionError or another OSError (with the path
in `filename`) when the file cannot be opened or read; AudioFileError when it is not an audio file sigkit
can decode, with its `status`. A file that holds fewer frames than its header declares raises
AudioFileError with status "data_truncated", and its `partial` attribute is the (samples, rate) pair of
the complete frames present.)");

    module.def("_read_float32", &read_float32, py::arg("path"),
               R"(read(path), each sample rounded to float32 (as astype(numpy.float32) rounds it), decoded
straight into the float32 array where the format allows: for sigkit.read(..., dtype="float32").)");

    module.def("_float32", &float32_copy, py::arg("values"),
               R"(A float64 array as a new float32 array of the same shape, each element rounded to the
nearest float (the values of astype(numpy.float32)), in a buffer of ordinary pages.)");

    module.def("write", &write, py::arg("path"), py::arg("samples"), py::arg("rate"),
               py::arg("encoding") = "pcm_s16", py::arg("format") = py::none(), py::arg("metadata") = py::none(),
               R"(Writes an audio file, creating or truncating it: WAV, or the format `format` names
(a name of sigkit.available_formats() that this build writes: "wav", "aiff", "w64", "au", "flac"
where built), else the one the path's extension names (sigkit.format_extensions(): ".aif",
".aiff", ".aifc", ".w64", ".au", ".snd", ".flac", ...); a format sigkit does not write raises
ValueError, never a WAV file under its name.

path: str, bytes or os.PathLike.
samples: a 1-D array (one channel) or a 2-D array of shape (frames, channels), 1 to 65535
  channels, float64 (float32 and float16 are converted; integer arrays are refused: scale codes
  to -1 .. 1 first). Nominal range -1 .. +1.
rate: frames per second, 1 .. 2**31 - 1.
encoding: "pcm_u8", "pcm_s16" (default), "pcm_s24", "pcm_s32", "float32", "float64", "mulaw",
  "alaw" or "ima_adpcm" (mono only). Integer encodings round to the nearest code and clamp;
  float32 stores the nearest float. AIFF and AU hold every one but ima_adpcm (pcm_u8 as 8-bit
  signed); FLAC the pcm ones (sigkit.available_subtypes(format) lists them).

metadata: None, or a dict as sigkit.info gives under "metadata" (keys left out or None are
  absent). Text is str (stored as UTF-8, lone surrogates as the bytes they stand for) or bytes.
  WAV: its chunks are written between "fmt " and "data" (raw chunks with after_data after the
  data). FLAC: its tags, as Vorbis comments in a VORBIS_COMMENT block, under the names of their
  ids: INAM TITLE, IART ARTIST, IPRD ALBUM, ICRD DATE, IGNR GENRE, ICMT COMMENT, ITRK
  TRACKNUMBER, ICOP COPYRIGHT, ISFT ENCODER, ITCH ENCODED_BY, ILNG LANGUAGE; their text must be
  UTF-8. What a FLAC file cannot keep (a field besides "tags" that holds anything, a tag of
  another id, text that is not UTF-8) raises ValueError naming it. AU: an ICMT tag, as the
  annotation (text without a NUL); anything else raises ValueError. Other formats take no
  metadata (ValueError).

WAV files past 4 GiB become RF64. The GIL is released while the file is written. Raises ValueError
for bad arguments, metadata included (nothing is written then) and an OSError subclass with the path when the file
cannot be created or written (a full disk shows as OSError too).)");
}

}  // namespace sigkit_python
