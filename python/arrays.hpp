#pragma once
// NumPy arrays in and out of the library: arguments become C-contiguous
// float64 arrays (converted when they are not), and results are the
// library's own malloc'd buffers handed to NumPy with a capsule that frees
// them, so no result is copied. The conversions between float32 and float64
// write into buffers from std::malloc as well, not into arrays NumPy
// allocates: NumPy advises large arrays into 2 MiB pages, whose first touch
// can cost several times what ordinary pages cost and varies from call to
// call.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace sigkit_python {

namespace py = pybind11;

/// A C-contiguous, aligned, native-order float64 array: what every routine
/// reads. Converting to it copies only when the argument is not one.
using Float64Array =
    py::array_t<double, py::array::c_style | py::array::forcecast | py::detail::npy_api::NPY_ARRAY_ALIGNED_>;

/// Which element types an array argument may have.
enum class Elements {
    floating,  ///< samples: float16, float32 or float64 (integer codes are refused: their scale is ambiguous)
    real,      ///< parameters (coefficients, frequencies, windows): floats and integers
};

/// `value` as a Float64Array. A C-contiguous float32 array is converted
/// here, exactly, into a buffer of ordinary pages; other types that need a
/// conversion go through NumPy. Raises TypeError for an element type that
/// `allowed` does not admit (complex, object, strings, long double, and
/// integers for samples), naming `function` and the argument `name`.
Float64Array float64_argument(py::handle value, const char* function, const char* name, Elements allowed);

/// A signal argument: a 1-D array (one channel) or a 2-D array of shape
/// (frames, channels), floating-point.
struct SignalArgument {
    Float64Array array;  ///< holds the samples alive while the library reads them
    int64_t frames;
    int32_t channels;
    bool one_dimensional;
    const double* data() const { return array.data(); }
};

/// Checks the shape as well: 1 or 2 dimensions, 1 .. max_channels columns.
/// ValueError otherwise.
SignalArgument signal_argument(py::handle value, const char* function, const char* name, int32_t max_channels);

/// A buffer from std::malloc (or from the library, released with
/// std::free), owned until it is handed to NumPy.
struct FreeDeleter {
    void operator()(double* p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<double, FreeDeleter>;

/// A buffer for `count` doubles; MemoryError when it cannot be had. A
/// count of 0 gives an empty (null) buffer.
MallocBuffer allocate_doubles(int64_t count);

/// Hands `buffer` to NumPy as an array of `shape`: the array owns it and
/// frees it (std::free) when it goes away. A null buffer (nothing to hold)
/// gives a fresh empty array.
py::array_t<double> hand_over(MallocBuffer buffer, std::initializer_list<py::ssize_t> shape);

/// A signal result: shape (frames,) when `one_dimensional`, else
/// (frames, channels).
py::array_t<double> signal_result(MallocBuffer buffer, int64_t frames, int32_t channels, bool one_dimensional);

/// A buffer of `count` floats from std::malloc, owned until it is handed to
/// NumPy (float_result); MemoryError when it cannot be had, null for 0.
struct FloatFreeDeleter {
    void operator()(float* p) const { std::free(p); }
};
using FloatBuffer = std::unique_ptr<float, FloatFreeDeleter>;
FloatBuffer allocate_floats(int64_t count);

/// Hands `buffer` to NumPy as a float32 array of `shape`, as hand_over does.
py::array_t<float> float_result(FloatBuffer buffer, const std::vector<py::ssize_t>& shape);

/// Each double of `source` (`count` of them) rounded to the nearest float,
/// as a C cast does (NumPy's astype(float32) gives the same values).
void doubles_to_floats(const double* source, int64_t count, float* destination);

/// The `count` doubles of `doubles` rounded to floats in the same block
/// (element i moves from byte 8i to byte 4i), which is then cut to its
/// first half: a float32 result without a second array.
FloatBuffer narrowed_in_place(MallocBuffer doubles, int64_t count);

/// A float64 array (any shape, converted to C-contiguous first when it is
/// not) as a new float32 array of the same shape, each element rounded to
/// the nearest float.
py::array_t<float> float32_copy(const Float64Array& values);

/// A whole number argument that the library takes as a positive int32 (a
/// rate, a length): ValueError naming `what` when it is not in `lowest` ..
/// 2^31 - 1.
int32_t int32_argument(int64_t value, int32_t lowest, const char* function, const char* what);

}  // namespace sigkit_python
