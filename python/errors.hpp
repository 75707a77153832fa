#pragma once
// The library's statuses as Python exceptions, each carrying the library's
// own message:
//   - a file that cannot be opened, read or written: the OSError subclass
//     that errno picks (FileNotFoundError, IsADirectoryError,
//     PermissionError, ...), with the path in `filename`;
//   - a file sigkit cannot decode, of any format: sigkit.AudioFileError, an
//     OSError with the path in `filename` and the status's name in `status`;
//   - bad arguments: ValueError; a failed allocation: MemoryError.

#include <pybind11/pybind11.h>

#include <string>

#include "sigkit/core/status.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit_python {

namespace py = pybind11;

/// A path argument: the bytes the C library opens, and the path as the
/// caller gave it (os.fspath) for messages and exceptions.
struct PathArgument {
    std::string bytes;
    py::object text;
};

/// Any str, bytes or os.PathLike, through os.fsencode; ValueError for a path
/// with a NUL byte.
PathArgument path_argument(py::handle value, const char* function);

/// Adds sigkit.AudioFileError (from sigkit._errors) to the module.
void add_file_error(py::module_& module);

/// The exception for a failed WAV call on `path`, with `error_number` the
/// errno saved right after the call. Returned, not raised, so that a caller
/// can attach more to it.
py::object file_exception(sigkit::Status status, int error_number, const PathArgument& path);

/// Raises `exception` (a Python exception instance).
[[noreturn]] void raise_exception(const py::object& exception);

/// Raises the exception for a failed resampling call in `function`.
[[noreturn]] void raise_resample_failure(sigkit::Status status, const char* function);

/// Raises the exception for a failed stateful FIR call in `function`.
[[noreturn]] void raise_fir_failure(sigkit::Status status, const char* function);

}  // namespace sigkit_python
