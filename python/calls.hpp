#pragma once
// How the bindings call the library: without the GIL, keeping the errno the
// call left.

#include <cerrno>
#include <utility>

#include <pybind11/pybind11.h>

#include "sigkit/core/status.hpp"

namespace sigkit_python {

/// Runs a call of the library without the GIL; returns its status and
/// the errno it left.
template <class Call>
std::pair<sigkit::Status, int> without_gil(const Call& call) {
    py::gil_scoped_release unlocked;
    errno = 0;
    const sigkit::Status status = call();
    return {status, errno};
}

}  // namespace sigkit_python
