// wav_resample: converts a WAV file to another sample rate.
//
//   wav_resample <input.wav> <output.wav> <rate> [quick|medium|high|very_high]
//
// <rate> is the output's sample rate in Hz; the quality preset defaults to
// high (see sigkit/resample/quality.hpp for what each promises). Any
// encoding and channel count up to 64 that sigkit reads goes in; the output
// keeps the input's encoding and channel count (16-bit PCM for MS ADPCM and
// for IMA ADPCM in more than one channel, which sigkit reads but does not
// write). The output is written under a temporary name next to it and
// renamed when complete, so a failure never leaves a partial file under the
// output's name. Exit status: 0 done, 1 a file could
// not be read, converted or written, 2 bad arguments.

#include <sigkit/sigkit.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/input_probe.hpp"
#include "common/output_file.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: wav_resample <input.wav> <output.wav> <rate> [quality]\n"
                 "  rate: the output's sample rate in Hz, 1 .. 2147483647\n"
                 "  quality: quick, medium, high (default) or very_high\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "wav_resample: %s\n", message.c_str());
    return 1;
}

bool parse_rate(const char* text, int32_t* rate) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < 1 || value > 2147483647LL) return false;
    *rate = static_cast<int32_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return usage();
    const char* input = argv[1];
    const std::string output = argv[2];
    int32_t rate = 0;
    if (!parse_rate(argv[3], &rate)) {
        std::fprintf(stderr, "wav_resample: not a sample rate in Hz: %s\n", argv[3]);
        return usage();
    }
    sigkit::ResampleQuality quality = sigkit::ResampleQuality::high;
    if (argc == 5 && !sigkit::parse_resample_quality(argv[4], &quality)) {
        std::fprintf(stderr, "wav_resample: not a quality: %s\n", argv[4]);
        return usage();
    }

    sigkit::WavInfo info;
    if (!examples::probe_input("wav_resample", input, &info)) return 1;
    const sigkit::SampleEncoding encoding = sigkit::wav_writable_encoding(info.encoding, info.channel_count);

    sigkit::SignalHolder<sigkit::MultiSignal> in;
    sigkit::Status status = sigkit::read_wav(in.get(), input);
    if (status == sigkit::Status::data_truncated) {
        std::fprintf(stderr, "wav_resample: warning: %s: %s; converting the %lld frames present\n", input,
                     sigkit::status_message(status), static_cast<long long>(in->frame_count));
    } else if (status != sigkit::Status::ok) {
        return fail(std::string("cannot read ") + input + ": " + sigkit::status_message(status));
    }

    sigkit::SignalHolder<sigkit::MultiSignal> out;
    const sigkit::Status resampled = sigkit::resample(in.get(), rate, quality, out.get());
    if (resampled != sigkit::Status::ok) {
        return fail(std::string("cannot resample ") + input + " to " + argv[3] +
                    " Hz: " + sigkit::status_message(resampled));
    }
    in.release();

    std::string failure;
    const auto write = [&](const char* path) { return sigkit::write_wav(out.get(), path, encoding); };
    if (!examples::write_output(output, write, &failure)) {
        return fail("cannot write " + output + ": " + failure);
    }
    return 0;
}
