// sigkit._sigkit._WavReader and _WavWriter: the streaming reader (of every
// format, through AudioReader) and the WAV writer for the package's
// SoundFile, read() of part of a file and blocks(). Each
// call runs without the GIL; a lock keeps two threads from using one object
// at once.

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/audio/stream.hpp"
#include "sigkit/wav/stream.hpp"

namespace sigkit_python {

namespace {

class StreamReader {
public:
    explicit StreamReader(const PathLike& path_value)
        : path_(path_argument(path_value.value, "sigkit.SoundFile")) {
        sigkit::Status status;
        int error_number = 0;
        {
            py::gil_scoped_release unlocked;
            errno = 0;
            status = reader_.open(path_.bytes.c_str());
            error_number = errno;
        }
        if (status != sigkit::Status::ok) raise_exception(file_exception(status, error_number, path_));
        info_ = reader_.info();
        metadata_ = reader_.metadata();
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    /// Up to `count` frames as a float64 array of shape (frames, channels).
    /// A file cut short raises AudioFileError ("data_truncated") whose `partial`
    /// holds the frames this call read.
    py::array_t<double> read(int64_t count) {
        if (count < 0) throw py::value_error("sigkit.SoundFile.read: a negative frame count");
        const int32_t channels = info_.channel_count;
        MallocBuffer buffer = allocate_doubles(count * channels);
        int64_t got = 0;
        sigkit::Status status;
        int error_number = 0;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            errno = 0;
            status = reader_.read(buffer.get(), count, &got);
            error_number = errno;
        }
        if (!reader_.is_open()) throw py::value_error("sigkit.SoundFile: the file is closed");
        py::array_t<double> frames = signal_result(std::move(buffer), got, channels, false);
        if (status == sigkit::Status::ok) return frames;
        py::object error = file_exception(status, error_number, path_);
        if (status == sigkit::Status::data_truncated) error.attr("partial") = frames;
        raise_exception(error);
    }

    void seek(int64_t frame) {
        sigkit::Status status;
        int error_number = 0;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            errno = 0;
            status = reader_.seek(frame);
            error_number = errno;
        }
        if (!reader_.is_open()) throw py::value_error("sigkit.SoundFile: the file is closed");
        if (status == sigkit::Status::ok) return;
        if (status == sigkit::Status::invalid_argument) {
            throw py::value_error("sigkit.SoundFile.seek: frame " + std::to_string(frame) + " is outside the file");
        }
        if (status == sigkit::Status::not_seekable) {
            throw py::value_error("sigkit.SoundFile.seek: " + std::string(sigkit::status_message(status)));
        }
        raise_exception(file_exception(status, error_number, path_));
    }

    int64_t position() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reader_.is_open() ? reader_.position() : 0;
    }

    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        reader_.close();
    }

    bool closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !reader_.is_open();
    }

    const sigkit::AudioInfo& info() const { return info_; }
    const sigkit::AudioMetadata& metadata() const { return metadata_; }

private:
    PathArgument path_;
    sigkit::AudioReader reader_;
    sigkit::AudioInfo info_{};
    sigkit::AudioMetadata metadata_;
    std::mutex mutex_;
};

class StreamWriter {
public:
    StreamWriter(const PathLike& path_value, int64_t rate_value, int64_t channels_value, const std::string& encoding_name)
        : path_(path_argument(path_value.value, "sigkit.SoundFile")) {
        const char* function = "sigkit.SoundFile";
        if (!sigkit::parse_sample_encoding(encoding_name.c_str(), &encoding_)) {
            throw py::value_error(std::string(function) + ": unknown encoding '" + encoding_name + "'");
        }
        const int32_t rate = int32_argument(rate_value, 1, function, "samplerate");
        channels_ = int32_argument(channels_value, 1, function, "channels");
        sigkit::Status status;
        int error_number = 0;
        {
            py::gil_scoped_release unlocked;
            errno = 0;
            status = writer_.open(path_.bytes.c_str(), encoding_, rate, channels_);
            error_number = errno;
        }
        using S = sigkit::Status;
        if (status == S::unsupported_encoding || status == S::invalid_signal || status == S::too_large) {
            throw py::value_error(std::string(function) + ": " + sigkit::status_message(status) + " (" + encoding_name +
                                  ", " + std::to_string(channels_) + " channels, rate " + std::to_string(rate) + ")");
        }
        if (status != S::ok) raise_exception(file_exception(status, error_number, path_));
    }
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    void write(const ArrayLike& frames_value) {
        const char* function = "sigkit.SoundFile.write";
        const SignalArgument frames = signal_argument(frames_value.value, function, "data", 65535);
        if (frames.channels != channels_) {
            throw py::value_error(std::string(function) + ": the data have " + std::to_string(frames.channels) +
                                  " channel(s); the file has " + std::to_string(channels_));
        }
        run([&] { return writer_.write(frames.data(), frames.frames); });
    }

    void flush() {
        run([&] { return writer_.flush(); });
    }

    void close() {
        sigkit::Status status;
        int error_number = 0;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            if (!writer_.is_open()) return;
            frames_ = writer_.frames();
            errno = 0;
            status = writer_.close();
            error_number = errno;
        }
        if (status != sigkit::Status::ok) raise_exception(file_exception(status, error_number, path_));
    }

    int64_t frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writer_.is_open()) frames_ = writer_.frames();
        return frames_;
    }

    bool closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !writer_.is_open();
    }

private:
    template <class Call>
    void run(const Call& call) {
        sigkit::Status status;
        int error_number = 0;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            errno = 0;
            status = writer_.is_open() ? call() : sigkit::Status::invalid_argument;
            error_number = errno;
        }
        if (closed()) throw py::value_error("sigkit.SoundFile: the file is closed");
        if (status != sigkit::Status::ok) raise_exception(file_exception(status, error_number, path_));
    }

    PathArgument path_;
    sigkit::WavWriter writer_;
    sigkit::SampleEncoding encoding_ = sigkit::SampleEncoding::pcm_s16;
    int32_t channels_ = 1;
    int64_t frames_ = 0;
    std::mutex mutex_;
};

}  // namespace

void add_stream_classes(py::module_& module) {
    py::class_<StreamReader>(module, "_WavReader", "The streaming reader under sigkit.SoundFile (mode 'r').")
        .def(py::init<const PathLike&>(), py::arg("path"))
        .def("read", &StreamReader::read, py::arg("frames"))
        .def("seek", &StreamReader::seek, py::arg("frame"))
        .def("close", &StreamReader::close)
        .def_property_readonly("position", &StreamReader::position)
        .def_property_readonly("closed", &StreamReader::closed)
        .def_property_readonly("info", [](const StreamReader& r) {
            py::dict fields = info_dict(r.info());
            fields["metadata"] = metadata_dict(r.metadata());
            return fields;
        });

    py::class_<StreamWriter>(module, "_WavWriter", "The streaming writer under sigkit.SoundFile (mode 'w').")
        .def(py::init<const PathLike&, int64_t, int64_t, const std::string&>(), py::arg("path"), py::arg("rate"),
             py::arg("channels"), py::arg("encoding"))
        .def("write", &StreamWriter::write, py::arg("data"))
        .def("flush", &StreamWriter::flush)
        .def("close", &StreamWriter::close)
        .def_property_readonly("frames", &StreamWriter::frames)
        .def_property_readonly("closed", &StreamWriter::closed);
}

}  // namespace sigkit_python
