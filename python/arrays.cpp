#include "arrays.hpp"

#include <cstring>
#include <limits>
#include <string>

namespace sigkit_python {

namespace {

std::string dtype_name(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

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
