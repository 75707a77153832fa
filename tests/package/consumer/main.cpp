// A program that uses sigkit the way an outside project does: through the
// installed headers and library only.

#include <sigkit/sigkit.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: consumer <scratch.wav> <expected version>\n");
        return 2;
    }
    if (std::strcmp(sigkit::version_string, argv[2]) != 0) {
        std::fprintf(stderr, "version %s, expected %s\n", sigkit::version_string, argv[2]);
        return 1;
    }

    double window[5], h[5];
    sigkit::hann_window(5, window);
    sigkit::design_lowpass(0.25, 4, h, window);
    double impulse[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    double filtered[5] = {};
    sigkit::fir_filter(impulse, 5, h, 4, filtered);

    sigkit::MonoSignal out{8000, 16, 5, filtered};
    sigkit::Status status = sigkit::write_pcm16_mono(&out, argv[1]);
    if (status != sigkit::Status::ok) {
        std::fprintf(stderr, "write: %s\n", sigkit::status_message(status));
        return 1;
    }
    sigkit::MonoSignal in;
    status = sigkit::read_pcm16_mono(&in, argv[1]);
    const bool same = status == sigkit::Status::ok && in.sample_count == 5 &&
                      sigkit::sample_to_pcm16(in.samples[2]) == sigkit::sample_to_pcm16(h[2]);
    std::free(in.samples);
    if (!same) {
        std::fprintf(stderr, "read back: %s\n", sigkit::status_message(status));
        return 1;
    }
    std::printf("sigkit %s works\n", sigkit::version_string);
    return 0;
}
