#pragma once
// Argument types that the bindings take as any Python object and check
// themselves, named in the signatures that help() shows: an array-like
// (converted by arrays.hpp) and a path (by errors.hpp's path_argument).

#include <pybind11/pybind11.h>

namespace sigkit_python {

namespace py = pybind11;

/// Anything np.asarray takes.
struct ArrayLike {
    py::object value;
};

/// A str, bytes or os.PathLike.
struct PathLike {
    py::object value;
};

}  // namespace sigkit_python

namespace pybind11 {
namespace detail {

// Both take any object; the bindings check it and raise the right error.
template <>
struct type_caster<sigkit_python::ArrayLike> {
    PYBIND11_TYPE_CASTER(sigkit_python::ArrayLike, const_name("numpy.typing.ArrayLike"));
    bool load(handle source, bool) {
        value.value = reinterpret_borrow<object>(source);
        return true;
    }
    static handle cast(const sigkit_python::ArrayLike& source, return_value_policy, handle) {
        return source.value.inc_ref();
    }
};

template <>
struct type_caster<sigkit_python::PathLike> {
    PYBIND11_TYPE_CASTER(sigkit_python::PathLike, const_name("os.PathLike"));
    bool load(handle source, bool) {
        value.value = reinterpret_borrow<object>(source);
        return true;
    }
    static handle cast(const sigkit_python::PathLike& source, return_value_policy, handle) {
        return source.value.inc_ref();
    }
};

}  // namespace detail
}  // namespace pybind11
