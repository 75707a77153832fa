#include "errors.hpp"

#include <pybind11/eval.h>

#include <cstring>
#include <stdexcept>

namespace sigkit_python {

namespace {

// sigkit.WavError, made once when the module is imported and kept for the
// life of the process.
PyObject* wav_error_type = nullptr;

[[noreturn]] void raise_memory_error(const std::string& text) {
    PyErr_SetString(PyExc_MemoryError, text.c_str());
    throw py::error_already_set();
}

}  // namespace

PathArgument path_argument(py::handle value, const char* function) {
    py::module_ os = py::module_::import("os");
    py::object text = os.attr("fspath")(value);  // TypeError for what is not a path
    std::string bytes = os.attr("fsencode")(text).cast<py::bytes>();
    if (bytes.find('\0') != std::string::npos) {
        throw py::value_error(std::string(function) + ": the path contains a NUL byte");
    }
    return PathArgument{std::move(bytes), std::move(text)};
}

void add_wav_error(py::module_& module) {
    // Defined in Python so that its message reads "<library message>: '<path>'"
    // rather than OSError's "[Errno None] ..." (it has no errno).
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["__name__"] = "sigkit";
    py::exec(R"(
class WavError(OSError):
    """A file that is not a WAV file sigkit can read.

    Raised for a header cut short, a layout that is not a WAVE form, a header field that makes
    the data undecodable, an encoding sigkit cannot decode, or fewer samples than the header
    declares. An OSError with errno None: `filename` is the path, `strerror` the library's
    message, and `status` the name of the library's status: "header_truncated",
    "unexpected_layout", "invalid_header", "unsupported_encoding", "data_truncated",
    "too_large", ... For "data_truncated" (raised by read()), `partial` is the (samples, rate)
    pair of the complete frames that the file holds.
    """

    def __str__(self):
        if self.strerror is None or self.filename is None:
            return OSError.__str__(self)
        return "%s: %r" % (self.strerror, self.filename)
)",
             scope);
    wav_error_type = scope["WavError"].ptr();
    Py_INCREF(wav_error_type);  // kept for the life of the process
    module.add_object("WavError", py::handle(wav_error_type));
}

py::object wav_exception(sigkit::Status status, int error_number, const PathArgument& path) {
    using S = sigkit::Status;
    const std::string message = sigkit::status_message(status);
    if ((status == S::open_failed || status == S::read_failed || status == S::write_failed) && error_number != 0) {
        // OSError(errno, ...) makes the subclass that errno calls for.
        const std::string text = message + " (" + std::strerror(error_number) + ")";
        return py::reinterpret_borrow<py::object>(PyExc_OSError)(error_number, text, path.text);
    }
    if (status == S::out_of_memory) {
        return py::reinterpret_borrow<py::object>(PyExc_MemoryError)(message + ": " +
                                                                     py::repr(path.text).cast<std::string>());
    }
    py::object error = py::handle(wav_error_type)(py::none(), message, path.text);
    error.attr("status") = sigkit::status_name(status);
    return error;
}

void raise_exception(const py::object& exception) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

void raise_resample_failure(sigkit::Status status, const char* function) {
    using S = sigkit::Status;
    const std::string text = std::string(function) + ": " + sigkit::status_message(status);
    switch (status) {
        case S::out_of_memory: raise_memory_error(text);
        case S::invalid_rate:
        case S::ratio_unsupported:
        case S::invalid_channel_count:
        case S::invalid_quality:
        case S::invalid_filter_spec:
        case S::invalid_coefficients:
        case S::non_finite_coefficients:
        case S::filter_too_long:
        case S::invalid_frame_count:
        case S::stream_ended: throw py::value_error(text);
        default: break;
    }
    // A status the bindings should have made impossible (a null pointer, an
    // output array too small): a fault here, not in the caller's arguments.
    throw std::runtime_error(text);
}

void raise_fir_failure(sigkit::Status status, const char* function) {
    using S = sigkit::Status;
    const std::string text = std::string(function) + ": " + sigkit::status_message(status);
    switch (status) {
        case S::out_of_memory: raise_memory_error(text);
        case S::invalid_order:
        case S::invalid_channel_count:
        case S::invalid_frame_count: throw py::value_error(text);
        default: break;
    }
    throw std::runtime_error(text);
}

}  // namespace sigkit_python
