// sigkit.resample (the one-call form) and sigkit.Resampler (the block
// interface, with delay compensation, so that its concatenated output is
// the one-call result).

#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "arrays.hpp"
#include "bindings.hpp"
#include "errors.hpp"
#include "sigkit/resample/quality.hpp"
#include "sigkit/resample/resampler.hpp"
#include "sigkit/resample/whole_signal.hpp"
#include "sigkit/core/signal.hpp"

namespace sigkit_python {

namespace {

constexpr int32_t max_channels = sigkit::resampler_max_channels;

sigkit::ResampleQuality parse_quality(const std::string& name, const char* function) {
    sigkit::ResampleQuality quality = sigkit::ResampleQuality::high;
    // A name with a NUL in it is no name (c_str would cut it short).
    if (name.find('\0') == std::string::npos && sigkit::parse_resample_quality(name.c_str(), &quality)) return quality;
    std::string names;
    for (const sigkit::ResampleQuality q : sigkit::resample_qualities) {
        names += (names.empty() ? "" : ", ") + std::string(sigkit::resample_quality_name(q));
    }
    throw py::value_error(std::string(function) + ": unknown quality '" + name + "'; one of " + names);
}

/// A rate as the library takes it; the library itself refuses one that is
/// not positive, with its own message.
int32_t rate_argument(int64_t value, const char* function, const char* name) {
    return int32_argument(value, std::numeric_limits<int32_t>::min(), function, name);
}

/// The library's resample on a Python signal: the output array and its frame count.
struct Resampled {
    MallocBuffer buffer;
    int64_t frames;
    int32_t channels;
    bool one_dimensional;
};

Resampled resample_signal(const ArrayLike& samples_value, int64_t in_rate, int64_t out_rate,
                          const std::string& quality_name, int64_t threads_value) {
    const char* function = "sigkit.resample";
    const sigkit::ResampleQuality quality = parse_quality(quality_name, function);
    const int32_t threads = int32_argument(threads_value, 1, function, "threads");
    const SignalArgument samples = signal_argument(samples_value.value, function, "samples", max_channels);
    const sigkit::MultiSignal input{rate_argument(in_rate, function, "in_rate"), 0, samples.channels,
                                    samples.frames, const_cast<double*>(samples.data())};
    const int32_t output_rate = rate_argument(out_rate, function, "out_rate");
    sigkit::MultiSignal output{};
    sigkit::Status status;
    {
        py::gil_scoped_release unlocked;
        status = sigkit::resample(&input, output_rate, quality, &output, threads);
    }
    MallocBuffer buffer(output.samples);  // the library's array, handed over as it is
    if (status != sigkit::Status::ok) raise_resample_failure(status, function);
    return Resampled{std::move(buffer), output.frame_count, samples.channels, samples.one_dimensional};
}

py::array_t<double> resample(const ArrayLike& samples_value, int64_t in_rate, int64_t out_rate,
                             const std::string& quality_name, int64_t threads_value) {
    Resampled r = resample_signal(samples_value, in_rate, out_rate, quality_name, threads_value);
    return signal_result(std::move(r.buffer), r.frames, r.channels, r.one_dimensional);
}

/// One thread's conversion of a C-contiguous float32 signal through a
/// streaming resampler, which gives the whole-signal call's doubles bit for
/// bit: each block of input widened into a reused block of doubles, each
/// block of output rounded straight into the float32 result. The memory
/// touched is the result's and two blocks', where the whole-signal call
/// needs the input as doubles and the output as doubles. False (nothing
/// made) when the resampler will not take the rates, or the output would
/// not be resampled_frame_count frames: the whole-signal path then gives
/// its result or its error.
bool stream_float32(const float* input, int64_t frames, int32_t channels, int32_t in_rate, int32_t out_rate,
                    sigkit::ResampleQuality quality, FloatBuffer* result, int64_t* result_frames) {
    const int64_t expected = sigkit::resampled_frame_count(frames, in_rate, out_rate);
    if (expected < 0) return false;
    sigkit::Resampler r;
    if (r.create(in_rate, out_rate, channels, quality, sigkit::FilterDelay::compensated) != sigkit::Status::ok) {
        return false;
    }
    constexpr int64_t block = 16384;
    std::vector<double> in(static_cast<std::size_t>(block * channels));
    std::vector<double> out;
    // Room for what the next call can give, which depends on what the
    // resampler holds.
    auto room_for = [&](int64_t count) {
        if (count < 0) return false;
        if (static_cast<std::size_t>(count * channels) > out.size()) out.resize(static_cast<std::size_t>(count * channels));
        return true;
    };
    FloatBuffer floats = allocate_floats(expected * channels);
    int64_t written = 0;
    auto keep = [&](int64_t produced) {
        if (produced < 0 || produced > expected - written) return false;
        doubles_to_floats(out.data(), produced * channels, floats.get() + written * channels);
        written += produced;
        return true;
    };
    for (int64_t start = 0; start < frames; start += block) {
        const int64_t n = frames - start < block ? frames - start : block;
        const float* source = input + start * channels;
        for (int64_t i = 0; i < n * channels; ++i) in[static_cast<std::size_t>(i)] = static_cast<double>(source[i]);
        const int64_t room = r.output_frames(n);
        int64_t produced = 0;
        if (!room_for(room) || r.process(in.data(), n, out.data(), room, &produced) != sigkit::Status::ok ||
            !keep(produced)) {
            return false;
        }
    }
    const int64_t tail = r.flush_frames();
    if (!room_for(tail)) return false;
    int64_t produced = 0;
    if (r.flush(out.data(), tail, &produced) != sigkit::Status::ok || !keep(produced) || written != expected) {
        return false;
    }
    *result = std::move(floats);
    *result_frames = written;
    return true;
}

/// resample() with its doubles rounded to float32: on one thread, a
/// C-contiguous float32 signal goes through stream_float32; otherwise the
/// whole-signal call's doubles are rounded in their own array.
py::array_t<float> resample_float32(const ArrayLike& samples_value, int64_t in_rate, int64_t out_rate,
                                    const std::string& quality_name, int64_t threads_value) {
    const py::handle value = samples_value.value;
    if (threads_value == 1 && py::array_t<float, py::array::c_style>::check_(value) && in_rate > 0 &&
        out_rate > 0 && in_rate <= std::numeric_limits<int32_t>::max() &&
        out_rate <= std::numeric_limits<int32_t>::max()) {
        const py::array floats = py::reinterpret_borrow<py::array>(value);
        const bool aligned = (floats.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
        const int64_t frames = floats.ndim() >= 1 ? floats.shape(0) : 0;
        const int64_t channels = floats.ndim() == 2 ? floats.shape(1) : 1;
        sigkit::ResampleQuality quality{};
        const bool named = quality_name.find('\0') == std::string::npos &&
                           sigkit::parse_resample_quality(quality_name.c_str(), &quality);
        if (aligned && named && (floats.ndim() == 1 || floats.ndim() == 2) && channels >= 1 &&
            channels <= max_channels) {
            FloatBuffer result;
            int64_t result_frames = 0;
            bool streamed = false;
            {
                py::gil_scoped_release unlocked;
                streamed = stream_float32(static_cast<const float*>(floats.data()), frames,
                                          static_cast<int32_t>(channels), static_cast<int32_t>(in_rate),
                                          static_cast<int32_t>(out_rate), quality, &result, &result_frames);
            }
            if (streamed) {
                if (floats.ndim() == 1) return float_result(std::move(result), {static_cast<py::ssize_t>(result_frames)});
                return float_result(std::move(result), {static_cast<py::ssize_t>(result_frames),
                                                        static_cast<py::ssize_t>(channels)});
            }
        }
    }
    Resampled r = resample_signal(samples_value, in_rate, out_rate, quality_name, threads_value);
    FloatBuffer floats;
    {
        py::gil_scoped_release unlocked;
        floats = narrowed_in_place(std::move(r.buffer), r.frames * r.channels);
    }
    if (r.one_dimensional) return float_result(std::move(floats), {static_cast<py::ssize_t>(r.frames)});
    return float_result(std::move(floats), {static_cast<py::ssize_t>(r.frames), static_cast<py::ssize_t>(r.channels)});
}

/// The Python Resampler: a library resampler and the lock that keeps two
/// threads from using it at once (each call runs without the GIL).
class BlockResampler {
public:
    BlockResampler(int64_t in_rate, int64_t out_rate, int64_t channels, const std::string& quality_name)
        : quality_name_(quality_name) {
        const char* function = "Resampler";
        const sigkit::ResampleQuality quality = parse_quality(quality_name, function);
        const int32_t from = rate_argument(in_rate, function, "in_rate");
        const int32_t to = rate_argument(out_rate, function, "out_rate");
        const int32_t count = int32_argument(channels, std::numeric_limits<int32_t>::min(), function, "channels");
        sigkit::Status status;
        {
            py::gil_scoped_release unlocked;
            status = resampler_.create(from, to, count, quality, sigkit::FilterDelay::compensated);
        }
        if (status != sigkit::Status::ok) raise_resample_failure(status, function);
        info_ = resampler_.info();
        one_dimensional_ = info_.channel_count == 1;
    }
    BlockResampler(const BlockResampler&) = delete;
    BlockResampler& operator=(const BlockResampler&) = delete;

    py::array_t<double> process(const ArrayLike& block_value) {
        const char* function = "Resampler.process";
        const SignalArgument block = signal_argument(block_value.value, function, "block", max_channels);
        if (block.channels != info_.channel_count) {
            throw py::value_error(std::string(function) + ": the block has " + std::to_string(block.channels) +
                                  " channel(s); this resampler converts " + std::to_string(info_.channel_count) +
                                  " (give a 2-D array of shape (frames, channels))");
        }
        MallocBuffer output;
        int64_t produced = 0;
        sigkit::Status status;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            const int64_t room = resampler_.output_frames(block.frames);
            if (room < 0) {
                status = sigkit::Status::invalid_frame_count;
            } else {
                output = allocate_doubles(room * info_.channel_count);
                status = resampler_.process(block.data(), block.frames, output.get(), room, &produced);
            }
        }
        if (status != sigkit::Status::ok) raise_resample_failure(status, function);
        one_dimensional_ = block.one_dimensional;
        return signal_result(std::move(output), produced, info_.channel_count, block.one_dimensional);
    }

    py::array_t<double> flush() {
        MallocBuffer output;
        int64_t produced = 0;
        sigkit::Status status;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            const int64_t room = resampler_.flush_frames();
            output = allocate_doubles(room * info_.channel_count);
            status = resampler_.flush(output.get(), room, &produced);
        }
        if (status != sigkit::Status::ok) raise_resample_failure(status, "Resampler.flush");
        return signal_result(std::move(output), produced, info_.channel_count, one_dimensional_);
    }

    void reset() {
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        resampler_.reset();
    }

    int64_t latency() const { return info_.latency; }
    int32_t in_rate() const { return info_.input_rate; }
    int32_t out_rate() const { return info_.output_rate; }
    int32_t channels() const { return info_.channel_count; }
    const std::string& quality() const { return quality_name_; }

    std::string repr() const {
        return "sigkit.Resampler(in_rate=" + std::to_string(info_.input_rate) +
               ", out_rate=" + std::to_string(info_.output_rate) +
               ", channels=" + std::to_string(info_.channel_count) + ", quality='" + quality_name_ + "')";
    }

private:
    sigkit::Resampler resampler_;
    sigkit::ResamplerInfo info_{};
    std::string quality_name_;
    std::mutex mutex_;
    bool one_dimensional_ = true;  // the shape flush() gives: that of the last block
};

}  // namespace

void add_resample_functions(py::module_& module) {
    module.def("resample", &resample, py::arg("samples"), py::arg("in_rate"), py::arg("out_rate"),
               py::arg("quality") = "high", py::kw_only(), py::arg("threads") = 1,
               R"(Converts a whole signal from in_rate to out_rate (frames per second).

samples: a 1-D array (one channel) or a 2-D array of shape (frames, channels), 1 to 64
  channels, float64 (float32 and float16 are converted; non-contiguous arrays are copied).
quality: "quick" (60 dB), "medium" (100 dB), "high" (140 dB, the default) or "very_high"
  (190 dB): the stop-band attenuation of the Kaiser-windowed sinc filter, whose pass band is
  flat to 0.91 of the lower rate's Nyquist frequency.

Returns a new float64 array of the same number of dimensions with ceil(frames * L / M) frames
(L / M the reduced ratio out_rate / in_rate); output frame k is the input at time k * M / L,
the filter's delay taken out. Exactly the doubles of the C++ sigkit::resample. threads: how
many threads share the work (at most 64 start); the result is the same bytes for any count.
The GIL is released during the conversion. Raises ValueError for a rate that is not positive,
a ratio too fine (L or M above 2**22), a bad quality or a thread count below 1.)");

    module.def("_resample_float32", &resample_float32, py::arg("samples"), py::arg("in_rate"), py::arg("out_rate"),
               py::arg("quality") = "high", py::kw_only(), py::arg("threads") = 1,
               R"(resample(), each output double rounded to float32 (as astype(numpy.float32) rounds it)
in the array that held it: for sigkit.resample of a float32 signal.)");

    py::class_<BlockResampler>(module, "Resampler", R"(Rate conversion of a signal that arrives in blocks.

Resampler(in_rate, out_rate, channels=1, quality="high")

Feed blocks to process(), then call flush() once at the end. The concatenated outputs equal
resample() of the whole signal, bit for bit, whatever the block sizes. process() returns each
output as soon as its inputs are in, up to `latency` frames behind; flush() returns the rest
and ends the stream (reset() starts a new one). Blocks are 1-D arrays for one channel or 2-D
arrays of shape (frames, channels); flush() gives the shape of the last block. Every call
releases the GIL; one resampler is used by one thread at a time (calls from several threads
wait for each other), different resamplers run in parallel.)")
        .def(py::init<int64_t, int64_t, int64_t, const std::string&>(), py::arg("in_rate"), py::arg("out_rate"),
             py::arg("channels") = 1, py::arg("quality") = "high",
             "Makes a resampler from in_rate to out_rate (frames per second) for 1 to 64 channels, with a\n"
             "preset filter (see resample()). Raises ValueError for bad rates, channels or quality.")
        .def("process", &BlockResampler::process, py::arg("block"),
             "Takes a block of frames and returns the output frames whose inputs are now all in (a new\n"
             "float64 array, possibly empty). Raises ValueError for a block of the wrong channel count or\n"
             "after flush().")
        .def("flush", &BlockResampler::flush,
             "Ends the signal: returns the outstanding output frames. Afterwards process() and flush()\n"
             "raise ValueError until reset().")
        .def("reset", &BlockResampler::reset, "Forgets the signal so far (and a flush): the next block starts a new one.")
        .def_property_readonly("latency", &BlockResampler::latency,
                               "How many output frames process() may lag behind the input: ceil((taps - 1) / 2 / M).")
        .def_property_readonly("in_rate", &BlockResampler::in_rate, "Input frames per second.")
        .def_property_readonly("out_rate", &BlockResampler::out_rate, "Output frames per second.")
        .def_property_readonly("channels", &BlockResampler::channels, "Channels per frame.")
        .def_property_readonly("quality", &BlockResampler::quality, "The preset's name.")
        .def("__repr__", &BlockResampler::repr);
}

}  // namespace sigkit_python
