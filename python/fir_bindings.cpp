// sigkit.fir_filter, the windows, the four windowed-sinc designs and
// sigkit.frequency_response.

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "sigkit/fir/design.hpp"
#include "sigkit/fir/fir_stream.hpp"
#include "sigkit/fir/window.hpp"
#include "sigkit/fir/frequency_response.hpp"
#include "sigkit/fir/kaiser.hpp"
#include "sigkit/fir/window.hpp"

namespace sigkit_python {

namespace {

py::array_t<double> fir_filter(const ArrayLike& x_value, const ArrayLike& h_value) {
    const char* function = "sigkit.fir_filter";
    const SignalArgument x = signal_argument(x_value.value, function, "x", sigkit::fir_stream_max_channels);
    const Float64Array h = float64_argument(h_value.value, function, "h", Elements::real);
    if (h.ndim() != 1 || h.shape(0) < 1) {
        throw py::value_error(std::string(function) + ": h must be a 1-D array of at least one coefficient");
    }
    const int32_t order = int32_argument(h.shape(0) - 1, 0, function, "the order (taps - 1)");
    MallocBuffer y = allocate_doubles(x.frames * x.channels);
    sigkit::Status status;
    {
        // The stateful filter gives fir_filter's doubles on every channel,
        // for any channel count and any length.
        py::gil_scoped_release unlocked;
        sigkit::FirStream stream;
        status = stream.create(h.data(), order, x.channels, sigkit::FilterDelay::uncompensated);
        int64_t written = 0;
        if (status == sigkit::Status::ok) status = stream.process(x.data(), x.frames, y.get(), x.frames, &written);
    }
    if (status != sigkit::Status::ok) raise_fir_failure(status, function);
    return signal_result(std::move(y), x.frames, x.channels, x.one_dimensional);
}

/// `length` values filled by `fill` without the GIL.
py::array_t<double> window(int32_t length, const std::function<void(double*)>& fill) {
    MallocBuffer w = allocate_doubles(length);
    {
        py::gil_scoped_release unlocked;
        if (length > 0) fill(w.get());
    }
    return hand_over(std::move(w), {length});
}

py::array_t<double> hann_window(int64_t length_value) {
    const int32_t length = int32_argument(length_value, 0, "sigkit.hann_window", "the length");
    return window(length, [length](double* w) { sigkit::hann_window(length, w); });
}

py::array_t<double> kaiser_window(int64_t length_value, double beta) {
    const int32_t length = int32_argument(length_value, 0, "sigkit.kaiser_window", "the length");
    return window(length, [length, beta](double* w) { sigkit::kaiser_window(length, beta, w); });
}

void check_edge(double value, const char* function, const char* name) {
    if (!(value >= 0.0 && value <= 0.5)) {
        throw py::value_error(std::string(function) + ": " + name + " " + py::repr(py::float_(value)).cast<std::string>() +
                              " is not in 0 .. 0.5 (cycles per sample: a fraction of the sample rate)");
    }
}

/// The coefficients of one design of `order` with `window_value`: "hann"
/// (a Hann window of order + 1 points) or an array of order + 1 values.
py::array_t<double> design(const char* function, int64_t order_value, const ArrayLike& window_arg,
                           const std::function<void(int32_t, double*, const double*)>& run) {
    // order + 1 coefficients must fit the library's int32 lengths.
    const int32_t order = int32_argument(order_value, 0, function, "order");
    if (order == std::numeric_limits<int32_t>::max()) {
        throw py::value_error(std::string(function) + ": order " + std::to_string(order) + " is too large");
    }
    // An odd order has no middle tap: the designs would scale a last
    // coefficient they never set.
    if (order % 2 != 0) {
        throw py::value_error(std::string(function) + ": order " + std::to_string(order) + " must be even");
    }
    const int32_t taps = order + 1;
    const py::handle window_value = window_arg.value;
    Float64Array given;
    const bool hann_wanted = py::isinstance<py::str>(window_value);
    if (hann_wanted) {
        // The library's names; of its windows only Hann needs no parameter.
        const std::string name = window_value.cast<std::string>();
        sigkit::FirWindow window = sigkit::FirWindow::kaiser;
        if (name.find('\0') != std::string::npos || !sigkit::parse_fir_window(name.c_str(), &window) ||
            window != sigkit::FirWindow::hann) {
            throw py::value_error(std::string(function) + ": window must be \"hann\" or an array of order + 1 values");
        }
    } else {
        given = float64_argument(window_value, function, "window", Elements::real);
        if (given.ndim() != 1 || given.shape(0) != taps) {
            throw py::value_error(std::string(function) + ": window must hold order + 1 = " + std::to_string(taps) +
                                  " values");
        }
    }
    MallocBuffer h = allocate_doubles(taps);
    MallocBuffer hann = hann_wanted ? allocate_doubles(taps) : MallocBuffer();
    {
        py::gil_scoped_release unlocked;
        if (hann_wanted) sigkit::hann_window(taps, hann.get());
        run(order, h.get(), hann_wanted ? hann.get() : given.data());
    }
    return hand_over(std::move(h), {taps});
}

py::array_t<double> design_lowpass(double cutoff, int64_t order, const ArrayLike& window_value) {
    const char* function = "sigkit.design_lowpass";
    check_edge(cutoff, function, "cutoff");
    return design(function, order, window_value,
                  [cutoff](int32_t j, double* h, const double* w) { sigkit::design_lowpass(cutoff, j, h, w); });
}

py::array_t<double> design_highpass(double cutoff, int64_t order, const ArrayLike& window_value) {
    const char* function = "sigkit.design_highpass";
    check_edge(cutoff, function, "cutoff");
    return design(function, order, window_value,
                  [cutoff](int32_t j, double* h, const double* w) { sigkit::design_highpass(cutoff, j, h, w); });
}

void check_band(double low, double high, const char* function) {
    check_edge(low, function, "low_edge");
    check_edge(high, function, "high_edge");
    if (low > high) throw py::value_error(std::string(function) + ": low_edge is above high_edge");
}

py::array_t<double> design_bandpass(double low, double high, int64_t order, const ArrayLike& window_value) {
    const char* function = "sigkit.design_bandpass";
    check_band(low, high, function);
    return design(function, order, window_value, [low, high](int32_t j, double* h, const double* w) {
        sigkit::design_bandpass(low, high, j, h, w);
    });
}

py::array_t<double> design_bandstop(double low, double high, int64_t order, const ArrayLike& window_value) {
    const char* function = "sigkit.design_bandstop";
    check_band(low, high, function);
    return design(function, order, window_value, [low, high](int32_t j, double* h, const double* w) {
        sigkit::design_bandstop(low, high, j, h, w);
    });
}

py::array frequency_response(const ArrayLike& h_value, const ArrayLike& frequencies_value) {
    const char* function = "sigkit.frequency_response";
    const Float64Array h = float64_argument(h_value.value, function, "h", Elements::real);
    if (h.ndim() != 1) throw py::value_error(std::string(function) + ": h must be a 1-D array of coefficients");
    const int32_t count = int32_argument(h.shape(0), 0, function, "the coefficient count");
    const Float64Array frequencies = float64_argument(frequencies_value.value, function, "freqs", Elements::real);
    const int32_t frequency_count =
        int32_argument(frequencies.size(), 0, function, "the number of frequencies");
    MallocBuffer magnitude = allocate_doubles(frequency_count);
    {
        py::gil_scoped_release unlocked;
        if (frequency_count > 0) {
            sigkit::frequency_response(h.data(), count, frequencies.data(), frequency_count, magnitude.get());
        }
    }
    // The shape of `freqs`: a scalar gives a 0-d array.
    py::array_t<double> flat = hand_over(std::move(magnitude), {frequency_count});
    return flat.reshape(std::vector<py::ssize_t>(frequencies.shape(), frequencies.shape() + frequencies.ndim()));
}

}  // namespace

void add_fir_functions(py::module_& module) {
    module.def("fir_filter", &fir_filter, py::arg("x"), py::arg("h"),
               R"(Causal direct-form FIR filtering: y[n] = sum over m of h[m] * x[n - m], from rest.

x: a 1-D array or a 2-D array of shape (frames, channels), 1 to 64 channels, each channel
  filtered on its own; float64 (float32 and float16 are converted).
h: the order + 1 coefficients, a 1-D array.

Returns a new array of x's shape. No delay is taken out (a symmetric filter of even order J puts
y[n] at x[n - J/2]), and the convolution's tail past the last input is not computed. Exactly
the doubles of the C++ fir_filter on each channel. The GIL is released.)");

    module.def("hann_window", &hann_window, py::arg("n"),
               R"(The Hann window of n points (n >= 0). An odd n gives the symmetric window with exactly 1.0 in
the middle and no zero; an even n the periodic window, w[0] = 0, w[n/2] = 1.)");

    module.def("kaiser_window", &kaiser_window, py::arg("n"), py::arg("beta"),
               R"(The Kaiser window of n points (n >= 0) and shape beta: I0(beta * sqrt(1 - r**2)) / I0(beta),
symmetric bit for bit. beta = 0 gives the rectangular window; a beta past about 713 gives NaN.)");

    const char* design_notes = R"(
order: the filter order J (J + 1 coefficients, centred on index J/2), even.
window: "hann" (the default: a Hann window of J + 1 points) or an array of J + 1 values, such
  as kaiser_window(J + 1, beta).
Cut-offs are in cycles per sample: a fraction of the sample rate, 0 .. 0.5 (1 kHz at 48 kHz is
1000 / 48000). Returns the J + 1 coefficients. Raises ValueError for a cut-off outside 0 .. 0.5,
a negative or odd order or a window of the wrong length.)";
    module.def("design_lowpass", &design_lowpass, py::arg("cutoff"), py::arg("order"), py::arg("window") = "hann",
               (std::string("Windowed-sinc low-pass with cut-off `cutoff`.\n") + design_notes).c_str());
    module.def("design_highpass", &design_highpass, py::arg("cutoff"), py::arg("order"), py::arg("window") = "hann",
               (std::string("Windowed-sinc high-pass with cut-off `cutoff`.\n") + design_notes).c_str());
    module.def("design_bandpass", &design_bandpass, py::arg("low_edge"), py::arg("high_edge"), py::arg("order"),
               py::arg("window") = "hann",
               (std::string("Windowed-sinc band-pass passing low_edge .. high_edge.\n") + design_notes).c_str());
    module.def("design_bandstop", &design_bandstop, py::arg("low_edge"), py::arg("high_edge"), py::arg("order"),
               py::arg("window") = "hann",
               (std::string("Windowed-sinc band-stop removing low_edge .. high_edge.\n") + design_notes).c_str());

    module.def("frequency_response", &frequency_response, py::arg("h"), py::arg("freqs"),
               R"(|H(f)| of the coefficients h at each frequency of freqs (cycles per sample; 0.5 is the Nyquist
frequency), where H(f) = sum over n of h[n] * exp(-2j * pi * f * n). Returns an array of freqs'
shape. Accurate to a small multiple of 1e-16 * sum(|h|), so deep stop bands are resolved.
The GIL is released.)");
}

}  // namespace sigkit_python
