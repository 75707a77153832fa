#include "arrays.hpp"

#include <cstring>
#include <limits>
#include <string>

namespace sigkit_python {

namespace {

std::string dtype_name(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

/// A C-contiguous, aligned, native float32 array as a Float64Array that owns
/// a malloc'd buffer; every float widens exactly.
Float64Array float64_copy(const py::array& floats) {
    const int64_t count = static_cast<int64_t>(floats.size());
    MallocBuffer buffer = allocate_doubles(count);
    const float* source = static_cast<const float*>(floats.data());
    double* destination = buffer.get();
    {
        py::gil_scoped_release unlocked;
        for (int64_t i = 0; i < count; ++i) destination[i] = static_cast<double>(source[i]);
    }
    std::vector<py::ssize_t> shape(floats.shape(), floats.shape() + floats.ndim());
    if (!buffer) return Float64Array(shape);
    py::capsule owner(buffer.get(), [](void* p) { std::free(p); });
    double* data = buffer.release();
    return Float64Array(shape, data, owner);
}

}  // namespace

Float64Array float64_argument(py::handle value, const char* function, const char* name, Elements allowed) {
    // np.asarray's view of the argument, to look at its element type before
    // any conversion: a cast from complex or from strings must not happen
    // silently.
    py::array raw = py::array::ensure(value);
    if (!raw) {
        throw py::type_error(std::string(function) + ": " + name + " must be an array of numbers");
    }
    const char kind = raw.dtype().kind();
    const py::ssize_t size = raw.itemsize();
    const bool floating = kind == 'f' && size <= 8;
    const bool integer = (kind == 'i' || kind == 'u') && size <= 8;
    if (!floating && !(integer && allowed == Elements::real)) {
        std::string message = std::string(function) + ": " + name;
        if (allowed == Elements::floating) {
            message += " must hold floating-point samples (float64, float32 or float16), not " + dtype_name(raw);
            if (integer) message += "; scale integer codes to the range -1 .. 1 first";
        } else {
            message += " must hold real numbers (float64, float32, float16 or integers), not " + dtype_name(raw);
        }
        throw py::type_error(message);
    }
    if (py::array_t<float, py::array::c_style>::check_(raw) &&
        (raw.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0) {
        return float64_copy(raw);
    }
    // A copy only when the array is not already contiguous, aligned,
    // native-order float64.
    return Float64Array(py::reinterpret_borrow<py::object>(raw));
}

SignalArgument signal_argument(py::handle value, const char* function, const char* name, int32_t max_channels) {
    Float64Array a = float64_argument(value, function, name, Elements::floating);
    int64_t frames = 0;
    int64_t channels = 1;
    if (a.ndim() == 1) {
        frames = a.shape(0);
    } else if (a.ndim() == 2) {
        frames = a.shape(0);
        channels = a.shape(1);
    } else {
        throw py::value_error(std::string(function) + ": " + name + " must be 1-D (one channel) or 2-D of shape " +
                              "(frames, channels), not " + std::to_string(a.ndim()) + "-D");
    }
    if (channels < 1 || channels > max_channels) {
        throw py::value_error(std::string(function) + ": " + name + " has " + std::to_string(channels) +
                              " columns; a signal of shape (frames, channels) has 1 to " +
                              std::to_string(max_channels) + " channels");
    }
    const bool one_dimensional = a.ndim() == 1;
    return SignalArgument{std::move(a), frames, static_cast<int32_t>(channels), one_dimensional};
}

MallocBuffer allocate_doubles(int64_t count) {
    if (count <= 0) return MallocBuffer();
    if (static_cast<uint64_t>(count) > std::numeric_limits<std::size_t>::max() / sizeof(double)) {
        throw std::bad_alloc();
    }
    MallocBuffer buffer(static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * sizeof(double))));
    if (!buffer) throw std::bad_alloc();  // MemoryError
    return buffer;
}

py::array_t<double> hand_over(MallocBuffer buffer, std::initializer_list<py::ssize_t> shape) {
    if (!buffer) return py::array_t<double>(std::vector<py::ssize_t>(shape));
    // The capsule takes the buffer first; if NumPy then fails to make the
    // array, the capsule goes away and frees it.
    py::capsule owner(buffer.get(), [](void* p) { std::free(p); });
    double* data = buffer.release();
    return py::array_t<double>(std::vector<py::ssize_t>(shape), data, owner);
}

py::array_t<double> signal_result(MallocBuffer buffer, int64_t frames, int32_t channels, bool one_dimensional) {
    if (one_dimensional) return hand_over(std::move(buffer), {static_cast<py::ssize_t>(frames)});
    return hand_over(std::move(buffer), {static_cast<py::ssize_t>(frames), static_cast<py::ssize_t>(channels)});
}

FloatBuffer allocate_floats(int64_t count) {
    if (count <= 0) return FloatBuffer();
    if (static_cast<uint64_t>(count) > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
        throw std::bad_alloc();
    }
    FloatBuffer buffer(static_cast<float*>(std::malloc(static_cast<std::size_t>(count) * sizeof(float))));
    if (!buffer) throw std::bad_alloc();  // MemoryError
    return buffer;
}

py::array_t<float> float_result(FloatBuffer buffer, const std::vector<py::ssize_t>& shape) {
    if (!buffer) return py::array_t<float>(shape);
    py::capsule owner(buffer.get(), [](void* p) { std::free(p); });
    float* data = buffer.release();
    return py::array_t<float>(shape, data, owner);
}

void doubles_to_floats(const double* source, int64_t count, float* destination) {
    for (int64_t i = 0; i < count; ++i) destination[i] = static_cast<float>(source[i]);
}

FloatBuffer narrowed_in_place(MallocBuffer doubles, int64_t count) {
    if (!doubles || count <= 0) return FloatBuffer();
    double* source = doubles.get();
    float* destination = reinterpret_cast<float*>(source);
    // Element i is read before anything is written past byte 4i + 4, which
    // is at most byte 8i: no double is overwritten before it is read.
    for (int64_t i = 0; i < count; ++i) {
        const float narrowed = static_cast<float>(source[i]);
        std::memcpy(destination + i, &narrowed, sizeof narrowed);
    }
    // The upper half goes back to the system; where it will not shrink the
    // block, the whole block stays the array's.
    void* fitted = std::realloc(doubles.get(), static_cast<std::size_t>(count) * sizeof(float));
    void* whole = doubles.release();
    return FloatBuffer(static_cast<float*>(fitted != nullptr ? fitted : whole));
}

py::array_t<float> float32_copy(const Float64Array& values) {
    const int64_t count = static_cast<int64_t>(values.size());
    FloatBuffer buffer = allocate_floats(count);
    {
        py::gil_scoped_release unlocked;
        doubles_to_floats(values.data(), count, buffer.get());
    }
    return float_result(std::move(buffer), std::vector<py::ssize_t>(values.shape(), values.shape() + values.ndim()));
}

int32_t int32_argument(int64_t value, int32_t lowest, const char* function, const char* what) {
    if (value > std::numeric_limits<int32_t>::max()) {
        throw py::value_error(std::string(function) + ": " + what + " " + std::to_string(value) +
                              " is larger than 2147483647");
    }
    if (value < lowest) {
        throw py::value_error(std::string(function) + ": " + what + " " + std::to_string(value) +
                              " is outside " + std::to_string(lowest) + " .. 2147483647");
    }
    return static_cast<int32_t>(value);
}

}  // namespace sigkit_python
