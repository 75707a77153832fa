// sigkit.write: write_audio to a path, with the metadata a format keeps and
// the GIL released while the file is written.

#include <cstdint>
#include <string>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "calls.hpp"
#include "errors.hpp"
#include "sigkit/audio/audio_file.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/core/metadata.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"

namespace sigkit_python {

namespace {

/// Every encoding that write() takes, for messages.
constexpr const char* writable_encodings =
    "pcm_u8, pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw, alaw, ima_adpcm (mono)";

/// write_wav's bytes through a WavWriter that adds the metadata chunks.
sigkit::Status write_with_metadata(const sigkit::MultiSignal& signal, const char* path, sigkit::SampleEncoding encoding,
                                   const sigkit::AudioMetadata& metadata) {
    sigkit::WavWriterOptions options;
    // The options hold only the record's address, so the metadata must outlive the writer. It does
    // here: the caller's record stays in place until this function has closed the file and
    // returned.
    options.metadata = &metadata;
    sigkit::WavWriter out;
    const sigkit::Status opened = out.open(path, encoding, signal.sample_rate, signal.channel_count, options);
    if (opened != sigkit::Status::ok) return opened;
    const sigkit::Status written = out.write(signal.samples, signal.frame_count);
    // Close runs even after a failed write, and its status is kept, as an error that shows only at
    // closing would otherwise pass for success.
    const sigkit::Status closed = out.close();
    // The earlier failure wins: a failed write followed by a good close gives the write's status,
    // a good write followed by a failed close gives the close's.
    return written != sigkit::Status::ok ? written : closed;
}

/// The format of write()'s output: `format_name` when given, else the one
/// the path's extension names, else WAV. A format this build does not write
/// is refused (never written as WAV under another format's name).
sigkit::AudioFormat output_format(const PathArgument& path, const py::object& format_name, const char* function) {
    sigkit::AudioFormat format = sigkit::AudioFormat::wav;
    // A given name decides alone and the extension is not looked at: format "wav" with the path
    // "take.flac" gives WAV data in take.flac.
    if (!format_name.is_none()) {
        const std::string name = py::cast<std::string>(format_name);
        if (!sigkit::parse_audio_format(name.c_str(), &format)) {
            throw py::value_error(std::string(function) + ": unknown format '" + name + "'");
        }
    } else if (!sigkit::audio_format_from_extension(path.bytes.c_str(), &format)) {
        // An extension that names no format is not an error, unlike an unknown `format_name`:
        // "take.xyz" becomes a WAV file. This return passes by the check below, which is for
        // formats that were named.
        return sigkit::AudioFormat::wav;
    }
    // Both routes meet here, so a known format that cannot be written is refused alike whether the
    // argument or the extension named it.
    if (!sigkit::audio_format_writable(format)) {
        throw py::value_error(std::string(function) + ": this sigkit does not write " +
                              sigkit::audio_format_name(format) + " files");
    }
    return format;
}

// Works in three stages: Python arguments become C++ values and are checked with the GIL held, the
// file is written from those values alone with the GIL released, then a failed status becomes a
// Python exception. Anything that needs a Python object belongs in the first or last stage.
void write(const PathLike& path_value, const ArrayLike& samples_value, int64_t rate_value, const std::string& encoding_name,
           const py::object& format_name, const py::object& metadata_value) {
    const char* function = "sigkit.write";
    sigkit::SampleEncoding encoding;
    // `encoding` has no value until this parse succeeds, so the throw must come before its first
    // use.
    if (!sigkit::parse_sample_encoding(encoding_name.c_str(), &encoding)) {
        throw py::value_error(std::string(function) + ": unknown encoding '" + encoding_name + "'; one of " +
                              writable_encodings);
    }
    // `samples` must stay in scope until the write ends, since the signal built below borrows its
    // data pointer.
    const SignalArgument samples = signal_argument(samples_value.value, function, "samples", 65535);
    // The rate arrives as int64_t so that 2**31, one past the int32_t range, reaches this check
    // whole and is not narrowed first.
    const int32_t rate = int32_argument(rate_value, 1, function, "rate");
    const PathArgument path = path_argument(path_value.value, function);
    // The format is settled before the metadata is looked at, because what metadata can be kept
    // depends on it.
    const sigkit::AudioFormat format = output_format(path, format_name, function);
    // The record only points at the caller's array, which the writer reads.
    const sigkit::MultiSignal signal{rate, sigkit::wav_encoding_bits(encoding), samples.channels, samples.frames,
                                     const_cast<double*>(samples.data())};
    using S = sigkit::Status;
    const bool with_metadata = !metadata_value.is_none();
    // Converted while the GIL is still held, as the lambda below must not touch `metadata_value`.
    // With None the record stays empty and neither branch passes it on.
    const sigkit::AudioMetadata metadata = with_metadata ? metadata_from(metadata_value) : sigkit::AudioMetadata{};
    // Metadata the format cannot keep is refused before the file is touched.
    if (with_metadata) check_writable_metadata(metadata, format);
    // Capturing by reference is sound because the call hands back the lambda's result, so the
    // locals are still there while it runs. The error number comes back beside the status for
    // file_exception.
    const auto [status, error_number] = without_gil([&] {
        // Only WAV with metadata needs the WavWriter route; WAV without it and every other format
        // go through write_audio.
        if (with_metadata && format == sigkit::AudioFormat::wav) {
            return write_with_metadata(signal, path.bytes.c_str(), encoding, metadata);
        }
        sigkit::AudioWriteOptions options;
        // Metadata that gets this far belongs to a format other than WAV, as the branch above has
        // returned, and has passed check_writable_metadata.
        if (with_metadata) options.metadata = &metadata;  // FLAC: the tags as Vorbis comments
        return sigkit::write_audio(&signal, path.bytes.c_str(), format, encoding, options);
    });
    if (status == S::ok) return;
    // Some arguments are valid alone but not together: "mulaw" and "flac" each parse, yet FLAC
    // holds only the pcm encodings. The message therefore names format, encoding, channels and
    // rate.
    if (status == S::unsupported_encoding || status == S::too_large || status == S::invalid_signal) {
        // Nothing was written: the arguments are what is wrong.
        throw py::value_error(std::string(function) + ": " + sigkit::status_message(status) + " (" +
                              sigkit::audio_format_name(format) + " " + encoding_name + ", " + std::to_string(samples.channels) + " channels, rate " +
                              std::to_string(rate) + ")");
    }
    // What is left is trouble with the file itself, so the exception is built from the status, the
    // saved error number and the path.
    raise_exception(file_exception(status, error_number, path));
}

}  // namespace

void add_write_functions(py::module_& module) {
    // pybind11 pairs these names with write's parameters by position, so both lists must keep one
    // order. None as a default is what output_format and `with_metadata` test for.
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
