#pragma once
// Argument types that the bindings take as any Python object and check
// themselves, named in the signatures that help() shows: an array-like
// (converted by arrays.hpp) and a path (by errors.hpp's path_argument).

#include <pybind11/pybind11.h>

namespace sigkit_python {

namespace py = pybind11;

/// Anything np.asarray takes.
struct ArrayLike {
    static constexpr auto python_name = py::detail::const_name("numpy.typing.ArrayLike");
    py::object value;
};

/// A str, bytes or os.PathLike.
struct PathLike {
    static constexpr auto python_name = py::detail::const_name("os.PathLike");
    py::object value;
};

}  // namespace sigkit_python

namespace pybind11 {
namespace detail {

/// Takes any object; the bindings check it and raise the right error.
template <class Wrapper>
struct any_object_caster {
    PYBIND11_TYPE_CASTER(Wrapper, Wrapper::python_name);
    bool load(handle source, bool) {
        value.value = reinterpret_borrow<object>(source);
        return true;
    }
    static handle cast(const Wrapper& source, return_value_policy, handle) { return source.value.inc_ref(); }
};

template <>
struct type_caster<sigkit_python::ArrayLike> : any_object_caster<sigkit_python::ArrayLike> {};

template <>
struct type_caster<sigkit_python::PathLike> : any_object_caster<sigkit_python::PathLike> {};

}  // namespace detail
}  // namespace pybind11
