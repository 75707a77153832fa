// sigkit.info, sigkit.read and sigkit.write: probe_audio, read_audio (a WAV
// file through probe_wav and read_wav, unchanged; FLAC, MP3, Ogg Vorbis and
// Opus through their readers) and write_wav on paths, with the GIL released
// while the file is worked on.

#include <cerrno>
#include <string>
#include <utility>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "sigkit/audio/audio.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/core/signal.hpp"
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

/// The fields of a file of another format than WAV, under the keys of a
/// WAV file's (the WAV header's own fields 0, None or False); `container`
/// is the format's name ("flac", "mp3", "ogg_vorbis", "opus").
py::dict audio_info_dict(const sigkit::AudioInfo& info) {
    py::list chunks;
    const int32_t listed = info.chunk_count < sigkit::audio_listed_chunks_max ? info.chunk_count
                                                                              : sigkit::audio_listed_chunks_max;
    for (int32_t i = 0; i < listed; ++i) {
        const sigkit::AudioChunk& c = info.chunks[i];
        chunks.append(py::dict("id"_a = std::string(c.id), "offset"_a = optional_count(c.offset), "size"_a = c.size));
    }
    return py::dict("container"_a = sigkit::audio_format_name(info.format),
                    "encoding"_a = sigkit::wav_encoding_name(info.encoding), "channels"_a = info.channel_count,
                    "rate"_a = info.sample_rate, "frames"_a = optional_count(info.frame_count),
                    "chunks"_a = chunks, "chunk_count"_a = info.chunk_count,
                    "bits_per_sample"_a = info.bits_per_sample, "valid_bits"_a = info.bits_per_sample,
                    "format_tag"_a = 0, "sub_format_tag"_a = 0, "channel_mask"_a = 0, "block_align"_a = 0,
                    "samples_per_block"_a = 0, "data_offset"_a = 0, "data_size"_a = py::none(),
                    "length_unknown"_a = info.length_unknown, "truncated"_a = info.truncated);
}

py::dict info(const PathLike& path_value) {
    const PathArgument path = path_argument(path_value.value, "sigkit.info");
    sigkit::AudioInfo info{};
    const auto [status, error_number] = without_gil([&] { return sigkit::probe_audio(&info, path.bytes.c_str()); });
    if (status != sigkit::Status::ok) raise_exception(wav_exception(status, error_number, path));
    return info.format == sigkit::AudioFormat::wav ? info_dict(info.wav) : audio_info_dict(info);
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
    py::object error = wav_exception(status, error_number, path);
    // A file cut short: the frames it holds go with the exception, so that
    // nothing read is lost.
    if (status == sigkit::Status::data_truncated) error.attr("partial") = result();
    raise_exception(error);
}

void write(const PathLike& path_value, const ArrayLike& samples_value, int64_t rate_value, const std::string& encoding_name) {
    const char* function = "sigkit.write";
    sigkit::WavEncoding encoding;
    if (!sigkit::parse_wav_encoding(encoding_name.c_str(), &encoding)) {
        throw py::value_error(std::string(function) + ": unknown encoding '" + encoding_name + "'; one of " +
                              writable_encodings);
    }
    const SignalArgument samples = signal_argument(samples_value.value, function, "samples", 65535);
    const int32_t rate = int32_argument(rate_value, 1, function, "rate");
    const PathArgument path = path_argument(path_value.value, function);
    // The record only points at the caller's array, which write_wav reads.
    const sigkit::MultiSignal signal{rate, sigkit::wav_encoding_bits(encoding), samples.channels, samples.frames,
                                     const_cast<double*>(samples.data())};
    const auto [status, error_number] =
        without_gil([&] { return sigkit::write_wav(&signal, path.bytes.c_str(), encoding); });
    using S = sigkit::Status;
    if (status == S::ok) return;
    if (status == S::unsupported_encoding || status == S::too_large || status == S::invalid_signal) {
        // Nothing was written: the arguments are what is wrong.
        throw py::value_error(std::string(function) + ": " + sigkit::status_message(status) + " (" +
                              encoding_name + ", " + std::to_string(samples.channels) + " channels, rate " +
                              std::to_string(rate) + ")");
    }
    raise_exception(wav_exception(status, error_number, path));
}

}  // namespace

py::dict info_dict(const sigkit::WavInfo& info) {
    using namespace pybind11::literals;
    py::list chunks;
    const int32_t listed = info.chunk_count < sigkit::wav_listed_chunks_max ? info.chunk_count
                                                                            : sigkit::wav_listed_chunks_max;
    for (int32_t i = 0; i < listed; ++i) {
        const sigkit::WavChunk& c = info.chunks[i];
        // The id as stored, byte for byte (latin-1 maps every byte to one character).
        py::str id = py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(c.id, 4, nullptr));
        if (!id) throw py::error_already_set();
        chunks.append(py::dict("id"_a = id, "offset"_a = c.offset, "size"_a = c.size));
    }
    return py::dict("container"_a = sigkit::wav_container_name(info.container),
                    "encoding"_a = sigkit::wav_encoding_name(info.encoding), "channels"_a = info.channel_count,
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
               R"(What a WAV file holds, from its header chunks, without decoding a sample: a dict of the
header fields, which sigkit.info gives as an Info (see help(sigkit.Info)).

Raises FileNotFoundError, IsADirectoryError, PermissionError or another OSError when the file
cannot be read, and WavError when it is not a WAV file sigkit understands.)");

    module.def("read", &read, py::arg("path"),
               R"(Reads a whole WAV file of any encoding but "unsupported", any channel count.

path: str, bytes or os.PathLike.

Returns (samples, rate): samples a float64 array of shape (frames, channels), frame by frame,
exactly the doubles of the C++ read_wav (an n-bit code c gives c / 2**(n-1), floats their
stored value, unclamped); rate in frames per second. The array owns the library's buffer (no
copy). The GIL is released while the file is read.

Raises FileNotFoundError, IsADirectoryError, PermissionError or another OSError (with the path
in `filename`) when the file cannot be opened or read; WavError when it is not a WAV file sigkit
can decode, with its `status`. A file that holds fewer frames than its header declares raises
WavError with status "data_truncated", and its `partial` attribute is the (samples, rate) pair of
the complete frames present.)");

    module.def("write", &write, py::arg("path"), py::arg("samples"), py::arg("rate"),
               py::arg("encoding") = "pcm_s16",
               R"(Writes a WAV file, creating or truncating it.

path: str, bytes or os.PathLike.
samples: a 1-D array (one channel) or a 2-D array of shape (frames, channels), 1 to 65535
  channels, float64 (float32 and float16 are converted; integer arrays are refused: scale codes
  to -1 .. 1 first). Nominal range -1 .. +1.
rate: frames per second, 1 .. 2**31 - 1.
encoding: "pcm_u8", "pcm_s16" (default), "pcm_s24", "pcm_s32", "float32", "float64", "mulaw",
  "alaw" or "ima_adpcm" (mono only). Integer encodings round to the nearest code and clamp;
  float32 stores the nearest float.

Files past 4 GiB become RF64. The GIL is released while the file is written. Raises ValueError
for bad arguments (nothing is written then) and an OSError subclass with the path when the file
cannot be created or written (a full disk shows as OSError too).)");
}

}  // namespace sigkit_python
