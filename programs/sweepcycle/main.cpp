// sweepcycle: takes a 2-second swept sawtooth at 192 kHz down to 8 kHz and
// back up to 192 kHz (23 zeros after each low-rate sample, then the same
// 745-tap low-pass), and writes the result, at one tenth of the test
// signal's level, as the 16-bit mono WAV file "sweepcycle.wav" in the
// current directory. Command-line arguments are ignored.

#include <cstdlib>

#include "programs/common/allocation.hpp"
#include "programs/common/downconversion.hpp"
#include "programs/common/report.hpp"
#include "programs/common/resampling.hpp"
#include "sigkit/wav/pcm16.hpp"

namespace {

constexpr const char* program = "sweepcycle";
constexpr const char* output_file = "sweepcycle.wav";

struct Upconversion {
    sigkit::MonoSignal zero_stuffed;  ///< 192000 Hz, one low-rate sample then 23 zeros
    sigkit::MonoSignal output;        ///< 192000 Hz, what the file holds
};

void release(sweep::Downconversion* run, Upconversion* up) {
    std::free(run->test_signal.samples);
    std::free(run->low_rate.samples);
    std::free(up->zero_stuffed.samples);
    std::free(up->output.samples);
    std::free(run->frequencies);
    std::free(run->filter.coefficients);
    std::free(run->filter.window);
}

}  // namespace

int main() {
    sweep::Downconversion run;
    Upconversion up{{192000, 16, 0, nullptr}, {192000, 16, 0, nullptr}};
    if (!sweep::downconvert_test_signal(&run)) {
        release(&run, &up);
        return sweep::report_out_of_memory(program, output_file);
    }

    up.zero_stuffed.sample_count = up.zero_stuffed.sample_rate + up.zero_stuffed.sample_rate;
    up.zero_stuffed.samples = sweep::allocate_doubles(up.zero_stuffed.sample_count);
    if (!up.zero_stuffed.samples) {
        release(&run, &up);
        return sweep::report_out_of_memory(program, output_file);
    }
    sweep::insert_zeros(&run.low_rate, &up.zero_stuffed, run.ratio);

    up.output.sample_count = up.output.sample_rate + up.output.sample_rate;
    up.output.samples = sweep::allocate_doubles(up.output.sample_count);
    if (!up.output.samples) {
        release(&run, &up);
        return sweep::report_out_of_memory(program, output_file);
    }
    sweep::convolve_centered(&up.zero_stuffed, &up.output, run.filter.coefficients, run.filter.order, 1);

    // The ratio makes up for the zero insertion, which leaves 1/24 of the
    // level; 0.1 is the same output level as sweepdown's.
    const double gain = static_cast<double>(run.ratio) * 0.1;
    for (int32_t n = 0; n < up.output.sample_count; ++n) up.output.samples[n] = gain * up.output.samples[n];

    const sigkit::WavStatus status = sigkit::write_pcm16_mono(&up.output, output_file);
    release(&run, &up);
    if (status != sigkit::WavStatus::ok) return sweep::report_write_failure(program, output_file, status);
    return 0;
}
