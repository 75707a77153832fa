// sweepcycle: takes a 2-second swept sawtooth at 192 kHz down to 8 kHz and
// back up to 192 kHz (23 zeros after each low-rate sample, then the same
// 745-tap low-pass), and writes the result, at one tenth of the test
// signal's level, as the 16-bit mono WAV file "sweepcycle.wav" in the
// current directory. Command-line arguments are ignored.

#include <cstdlib>

#include "sigkit/core/allocation.hpp"
#include "programs/common/downconversion.hpp"
#include "programs/common/report.hpp"
#include "programs/common/resampling.hpp"
#include "sigkit/wav/pcm16.hpp"
#include "sigkit/core/signal.hpp"

namespace {

constexpr const char* program = "sweepcycle";
constexpr const char* output_file = "sweepcycle.wav";

void release(sweep::Downconversion* run, sigkit::MonoSignal* output) {
    sweep::release(run);
    std::free(output->samples);
}

}  // namespace

int main() {
    sweep::Downconversion run;
    sigkit::MonoSignal output{192000, 16, 0, nullptr};
    if (!sweep::downconvert_test_signal(&run)) {
        release(&run, &output);
        return sweep::report_out_of_memory(program, output_file);
    }

    // Back up: 23 zeros after each 8 kHz sample, filtered at 192 kHz.
    output.sample_count = output.sample_rate + output.sample_rate;
    output.samples = sigkit::allocate_doubles(output.sample_count, sigkit::ArrayFill::zeroed);
    if (!output.samples || !sweep::convert_rate(&run.low_rate, &output, run.filter)) {
        release(&run, &output);
        return sweep::report_out_of_memory(program, output_file);
    }

    // The ratio makes up for the zero insertion, which leaves 1/24 of the
    // level; 0.1 is the same output level as sweepdown's.
    const double gain = static_cast<double>(run.ratio) * 0.1;
    for (int32_t n = 0; n < output.sample_count; ++n) output.samples[n] = gain * output.samples[n];

    const sigkit::Status status = sigkit::write_pcm16_mono(&output, output_file);
    release(&run, &output);
    if (status != sigkit::Status::ok) return sweep::report_write_failure(program, output_file, status);
    return 0;
}
