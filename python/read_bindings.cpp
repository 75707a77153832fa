// sigkit.read: read_audio on a path, and its float32 form, which decodes
// a block at a time straight into the float32 array, with the GIL released
// while the file is read.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "calls.hpp"
#include "errors.hpp"
#include "sigkit/audio/audio_file.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/audio/stream.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"

namespace sigkit_python {

namespace {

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

}  // namespace

void add_read_functions(py::module_& module) {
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
}

}  // namespace sigkit_python
