// sigkit.loudness: integrated loudness, loudness range and true peak of a
// signal (the library's LoudnessMeter, in one call).

#include <limits>
#include <new>
#include <string>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "sigkit/analysis/loudness.hpp"
#include "sigkit/core/signal.hpp"

namespace sigkit_python {

namespace {

py::dict loudness(const ArrayLike& samples_value, int64_t rate) {
    const char* function = "sigkit.loudness";
    const SignalArgument samples =
        signal_argument(samples_value.value, function, "samples", sigkit::loudness_max_channels);
    if (rate < sigkit::loudness_min_rate || rate > std::numeric_limits<int32_t>::max()) {
        throw py::value_error(std::string(function) + ": rate must be " +
                              std::to_string(sigkit::loudness_min_rate) + " to 2147483647 frames per second");
    }
    const sigkit::MultiSignal input{static_cast<int32_t>(rate), 0, samples.channels, samples.frames,
                                    const_cast<double*>(samples.data())};
    sigkit::Loudness result{};
    sigkit::Status status;
    {
        py::gil_scoped_release unlocked;
        status = sigkit::measure_loudness(&input, &result);
    }
    if (status == sigkit::Status::out_of_memory) throw std::bad_alloc();
    if (status != sigkit::Status::ok) {
        throw py::value_error(std::string(function) + ": " + sigkit::status_message(status));
    }
    py::dict out;
    out["integrated_lufs"] = result.integrated_lufs;
    out["range_lu"] = result.range_lu;
    out["true_peak_dbtp"] = result.true_peak_dbtp;
    out["true_peak"] = result.true_peak;
    out["sample_peak"] = result.sample_peak;
    return out;
}

}  // namespace

void add_analysis_functions(py::module_& module) {
    module.def("loudness", &loudness, py::arg("samples"), py::arg("rate"),
               R"(Loudness of a signal as ITU-R BS.1770-4 and EBU R 128 measure it.

samples: 1-D (one channel) or (frames, channels) with 1 to 8 channels, weighted as the
standard layouts of that count (L R C LFE Ls Rs ...: side channels 1.41, LFE 0).
rate: frames per second, 3365 and up.

Returns a dict: integrated_lufs (gated programme loudness; -inf below 400 ms or for
silence), range_lu (loudness range), true_peak_dbtp (4x oversampled peak in dB),
true_peak and sample_peak (linear, 1 = full scale).)");
}

}  // namespace sigkit_python
