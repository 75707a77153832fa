// wav_convert: converts a WAV file of any encoding and channel count that
// sigkit reads into any encoding that it writes.
//
//   wav_convert <input.wav> <output.wav> [encoding]
//
// <encoding> is one of pcm_u8, pcm_s16, pcm_s24, pcm_s32, float32, float64,
// mulaw, alaw, ima_adpcm (mono only). Without it the output keeps the
// input's encoding, or takes pcm_s16 for MS ADPCM and for IMA ADPCM in more
// than one channel, which sigkit reads but does not write. What the input
// holds is asked of the library (probe_wav); a file shorter than its header
// says is converted as far as it goes, with a warning. The output is
// written under a temporary name next to it and renamed when complete.

#include <sigkit/sigkit.hpp>

#include <cstdio>
#include <string>

#include "common/input_probe.hpp"
#include "common/output_file.hpp"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "wav_convert: %s\n", message.c_str());
    return 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: wav_convert <input.wav> <output.wav> [encoding]\n"
                 "  encoding: pcm_u8, pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw, alaw or\n"
                 "            ima_adpcm (mono); default: the input's\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return usage();
    const char* input = argv[1];
    const char* output = argv[2];
    sigkit::SampleEncoding target = sigkit::SampleEncoding::unsupported;
    if (argc == 4 && (!sigkit::parse_sample_encoding(argv[3], &target) || target == sigkit::SampleEncoding::ms_adpcm)) {
        return usage();
    }

    sigkit::WavInfo info;
    if (!examples::probe_input("wav_convert", input, &info)) return 1;
    if (argc == 3) target = sigkit::wav_writable_encoding(info.encoding, info.channel_count);
    if (target == sigkit::SampleEncoding::ima_adpcm && info.channel_count != 1) {
        return fail(std::string("ima_adpcm holds mono only, and ") + input + " has " +
                    std::to_string(info.channel_count) + " channels");
    }

    sigkit::SignalHolder<sigkit::MultiSignal> signal;
    sigkit::Status status = sigkit::read_wav(signal.get(), input);
    if (status == sigkit::Status::data_truncated) {
        std::fprintf(stderr, "wav_convert: warning: %s: %s; converting the %lld frames present\n", input,
                     sigkit::status_message(status), static_cast<long long>(signal->frame_count));
    } else if (status != sigkit::Status::ok) {
        return fail(std::string("cannot read ") + input + ": " + sigkit::status_message(status));
    }
    std::string failure;
    const auto write = [&](const char* path) { return sigkit::write_wav(signal.get(), path, target); };
    if (!examples::write_output(output, write, &failure)) {
        return fail(std::string("cannot write ") + output + ": " + failure);
    }
    return 0;
}
