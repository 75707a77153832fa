// wav_filter: designs a windowed-sinc FIR filter and applies it to a 16-bit
// mono WAV file.
//
//   wav_filter <input.wav> <output.wav> lowpass|highpass <cutoff Hz> [order]
//   wav_filter <input.wav> <output.wav> bandpass|bandstop <low Hz> <high Hz> [order]
//
// Frequencies are in Hz and are turned into cycles per sample with the
// file's sample rate. The order (even, default 200) sets the length:
// order + 1 taps. The output is delayed by order / 2 samples, as a causal
// filter of that length is. The output is written under a temporary name
// next to it and renamed when complete.

#include <sigkit/sigkit.hpp>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/output_file.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: wav_filter <input.wav> <output.wav> lowpass|highpass <cutoff Hz> [order]\n"
                 "       wav_filter <input.wav> <output.wav> bandpass|bandstop <low Hz> <high Hz> [order]\n"
                 "  order: even, 2 .. 100000, default 200\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "wav_filter: %s\n", message.c_str());
    return 1;
}

bool parse_number(const char* text, double* out) {
    char* end = nullptr;
    errno = 0;
    *out = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && std::isfinite(*out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return usage();
    const char* input = argv[1];
    const char* output = argv[2];
    sigkit::FilterKind kind = sigkit::FilterKind::lowpass;
    if (!sigkit::parse_filter_kind(argv[3], &kind)) return usage();
    const int edges = sigkit::filter_kind_edge_count(kind);
    const bool two_edges = edges == 2;
    if (argc != 4 + edges && argc != 5 + edges) return usage();
    double hz[2] = {0, 0};
    for (int i = 0; i < edges; ++i) {
        if (!parse_number(argv[4 + i], &hz[i])) {
            std::fprintf(stderr, "wav_filter: not a frequency: %s\n", argv[4 + i]);
            return usage();
        }
    }
    double order_value = 200;
    if (argc == 5 + edges && !parse_number(argv[4 + edges], &order_value)) {
        std::fprintf(stderr, "wav_filter: not an order: %s\n", argv[4 + edges]);
        return usage();
    }
    if (!(order_value >= 2 && order_value <= 100000) || order_value != std::floor(order_value) ||
        static_cast<int32_t>(order_value) % 2 != 0) {
        std::fprintf(stderr, "wav_filter: the order must be an even whole number from 2 to 100000\n");
        return usage();
    }
    const int32_t order = static_cast<int32_t>(order_value);

    sigkit::MonoSignal in;
    sigkit::Status status = sigkit::read_pcm16_mono(&in, input);
    if (status != sigkit::Status::ok) {
        std::free(in.samples);
        return fail(std::string("cannot read ") + input + ": " + sigkit::status_message(status));
    }
    const double nyquist = in.sample_rate / 2.0;
    if (in.sample_rate <= 0 || hz[0] <= 0 || hz[edges - 1] >= nyquist || (two_edges && hz[0] >= hz[1])) {
        std::free(in.samples);
        return fail("frequencies must lie between 0 and " + std::to_string(nyquist) +
                    " Hz, the lower edge first");
    }
    const double f1 = hz[0] / in.sample_rate;  // cycles per sample
    const double f2 = hz[1] / in.sample_rate;

    double* window = static_cast<double*>(std::calloc(order + 1, sizeof(double)));
    double* h = static_cast<double*>(std::calloc(order + 1, sizeof(double)));
    double* filtered = static_cast<double*>(std::calloc(in.sample_count > 0 ? in.sample_count : 1, sizeof(double)));
    if (!window || !h || !filtered) {
        std::free(window), std::free(h), std::free(filtered), std::free(in.samples);
        return fail("out of memory");
    }
    sigkit::hann_window(order + 1, window);
    sigkit::design_fir(kind, f1, f2, order, h, window);
    sigkit::fir_filter(in.samples, in.sample_count, h, order, filtered);

    sigkit::MonoSignal out{in.sample_rate, 16, in.sample_count, filtered};
    std::string failure;
    const auto write = [&](const char* path) { return sigkit::write_pcm16_mono(&out, path); };
    const bool written = examples::write_output(output, write, &failure);
    std::free(window), std::free(h), std::free(filtered), std::free(in.samples);
    if (!written) return fail(std::string("cannot write ") + output + ": " + failure);
    return 0;
}
