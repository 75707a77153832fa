// sweepdown: takes a 2-second swept sawtooth at 192 kHz down to 8 kHz with a
// 745-tap windowed-sinc low-pass and writes it, at one tenth of its level,
// as the 16-bit mono WAV file "sweepdown.wav" in the current directory.
// Command-line arguments are ignored.

#include "programs/common/downconversion.hpp"
#include "programs/common/report.hpp"
#include "sigkit/wav/pcm16.hpp"

namespace {

constexpr const char* program = "sweepdown";
constexpr const char* output_file = "sweepdown.wav";

}  // namespace

int main() {
    sweep::Downconversion run;
    if (!sweep::downconvert_test_signal(&run)) {
        sweep::release(&run);
        return sweep::report_out_of_memory(program, output_file);
    }

    sigkit::MonoSignal& low = run.low_rate;
    for (int32_t n = 0; n < low.sample_count; ++n) low.samples[n] = 0.1 * low.samples[n];

    const sigkit::Status status = sigkit::write_pcm16_mono(&low, output_file);
    sweep::release(&run);
    if (status != sigkit::Status::ok) return sweep::report_write_failure(program, output_file, status);
    return 0;
}
