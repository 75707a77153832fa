#include "errors.hpp"

#include <cstring>
#include <stdexcept>

namespace sigkit_python {

namespace {

// sigkit.AudioFileError, made once when the module is imported and kept for the
// life of the process.
PyObject* file_error_type = nullptr;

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

void add_file_error(py::module_& module) {
    // Defined in Python, in the package's layer (sigkit/_errors.py), so that
    // its message reads "<library message>: '<path>'" rather than OSError's
    // "[Errno None] ..." (it has no errno).
    py::object type = py::module_::import("sigkit._errors").attr("AudioFileError");
    file_error_type = type.release().ptr();  // kept for the life of the process
    module.add_object("AudioFileError", py::handle(file_error_type));
}

py::object file_exception(sigkit::Status status, int error_number, const PathArgument& path) {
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
    py::object error = py::handle(file_error_type)(py::none(), message, path.text);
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
