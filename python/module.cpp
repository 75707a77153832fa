// sigkit._sigkit, the compiled part of the Python package `sigkit`: NumPy
// arrays through the library's routines (python/sigkit/ is the rest).
// The bindings only convert: every sample is computed by the library.

#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "errors.hpp"
#include "sigkit/version.hpp"

PYBIND11_MODULE(_sigkit, module) {
    module.doc() = "The compiled part of the sigkit package: import sigkit, which documents every call.";
    module.attr("__version__") = sigkit::version_string;
    sigkit_python::add_file_error(module);
    sigkit_python::add_info_functions(module);
    sigkit_python::add_read_functions(module);
    sigkit_python::add_write_functions(module);
    sigkit_python::add_format_functions(module);
    sigkit_python::add_resample_functions(module);
    sigkit_python::add_fir_functions(module);
    sigkit_python::add_stream_classes(module);
    sigkit_python::add_analysis_functions(module);
}
