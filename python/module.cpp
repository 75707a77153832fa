// The Python module `sigkit`: NumPy arrays through the library's routines.
// The bindings only convert: every sample is computed by the library.

#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "errors.hpp"
#include "sigkit/version.hpp"

PYBIND11_MODULE(sigkit, module) {
    module.doc() = R"(sigkit: WAV files, sample-rate conversion and FIR filters for NumPy arrays.

Conventions
  - A signal is a float64 array with the nominal range -1 .. +1: 1-D for one channel, or 2-D of
    shape (frames, channels). read() always gives the 2-D form; the other routines keep the
    form they are given. float32 and float16 inputs are converted, non-contiguous arrays copied;
    integer sample arrays are refused (TypeError): scale codes to -1 .. 1 first.
  - Rates are whole numbers of frames per second. Cut-offs and frequencies are in cycles per
    sample (a fraction of the sample rate; 0.5 is the Nyquist frequency). A filter of order J
    has J + 1 coefficients.
  - Every result is a new array that owns its memory: the library's own buffer, handed over
    without a copy.
  - Every call that reads, writes or computes over a signal releases the GIL, so threads that
    work on different signals run in parallel.
  - Errors: a file that cannot be opened, read or written raises the OSError subclass that the
    system's error calls for (FileNotFoundError, IsADirectoryError, PermissionError, ...) with
    the path in `filename`; a file that is not a WAV file sigkit can decode raises WavError (an
    OSError) with its `status`; bad arguments raise ValueError; a failed allocation MemoryError.
    Each message carries the library's description of what went wrong.

Example
    import sigkit
    x, rate = sigkit.read("in.wav")                   # shape (frames, channels)
    y = sigkit.resample(x, rate, 16000)               # quality="high"
    h = sigkit.design_lowpass(0.2, 100)               # 101 taps, Hann window
    sigkit.write("out.wav", sigkit.fir_filter(y, h), 16000, encoding="pcm_s24")
    sigkit.loudness(x, rate)["integrated_lufs"]      # EBU R 128 loudness
)";
    module.attr("__version__") = sigkit::version_string;
    sigkit_python::add_wav_error(module);
    sigkit_python::add_wav_functions(module);
    sigkit_python::add_resample_functions(module);
    sigkit_python::add_fir_functions(module);
    sigkit_python::add_analysis_functions(module);
}
