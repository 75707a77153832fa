// What the C++ library gives for the same input, for the Python tests to
// compare with byte for byte. Arrays travel as raw native doubles.
//
//   library_reference read IN.wav OUT.f64
//       read_wav's array; prints "<status message>|<rate> <channels> <frames>"
//   library_reference resample IN.f64 CHANNELS IN_RATE OUT_RATE QUALITY OUT.f64
//       sigkit::resample of the interleaved frames (QUALITY: quick, medium, high, very_high)
//   library_reference fir IN.f64 H.f64 OUT.f64
//       fir_filter of one channel into a zero-filled array
//
// Exit status 0 when the library call succeeded, 1 when it failed, 2 for
// bad arguments.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/support/files.hpp"

namespace {

std::vector<double> read_doubles(const std::string& path) {
    const test_support::Bytes bytes = test_support::read_file(path);
    std::vector<double> values(bytes.size() / sizeof(double));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

void write_doubles(const std::string& path, const double* values, std::size_t count) {
    const auto* first = reinterpret_cast<const unsigned char*>(values);
    test_support::write_file(path, test_support::Bytes(first, first + count * sizeof(double)));
}

int read(const char* in, const char* out) {
    sigkit::SignalHolder<sigkit::MultiSignal> signal;
    const sigkit::Status status = sigkit::read_wav(signal.get(), in);
    write_doubles(out, signal->samples, static_cast<std::size_t>(signal->frame_count * signal->channel_count));
    std::printf("%s|%d %d %lld\n", sigkit::status_message(status), signal->sample_rate, signal->channel_count,
                static_cast<long long>(signal->frame_count));
    return status == sigkit::Status::ok ? 0 : 1;
}

int resample(char** argv) {
    const std::vector<double> in = read_doubles(argv[0]);
    const int32_t channels = std::atoi(argv[1]);
    const std::string name = argv[4];
    sigkit::ResampleQuality quality = sigkit::ResampleQuality::high;
    if (name == "quick") quality = sigkit::ResampleQuality::quick;
    else if (name == "medium") quality = sigkit::ResampleQuality::medium;
    else if (name == "very_high") quality = sigkit::ResampleQuality::very_high;
    else if (name != "high") return 2;
    if (channels < 1) return 2;
    const sigkit::MultiSignal input{std::atoi(argv[2]), 0, channels, static_cast<int64_t>(in.size()) / channels,
                                    const_cast<double*>(in.data())};
    sigkit::SignalHolder<sigkit::MultiSignal> output;
    const sigkit::Status status = sigkit::resample(&input, std::atoi(argv[3]), quality, output.get());
    if (status != sigkit::Status::ok) {
        std::printf("%s\n", sigkit::status_message(status));
        return 1;
    }
    write_doubles(argv[5], output->samples, static_cast<std::size_t>(output->frame_count * channels));
    return 0;
}

int fir(char** argv) {
    const std::vector<double> x = read_doubles(argv[0]);
    const std::vector<double> h = read_doubles(argv[1]);
    if (h.empty()) return 2;
    std::vector<double> y(x.size(), 0.0);
    sigkit::fir_filter(x.data(), static_cast<int32_t>(x.size()), h.data(), static_cast<int32_t>(h.size()) - 1,
                       y.data());
    write_doubles(argv[2], y.data(), y.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "read" && argc == 4) return read(argv[2], argv[3]);
    if (mode == "resample" && argc == 8) return resample(argv + 2);
    if (mode == "fir" && argc == 5) return fir(argv + 2);
    std::fprintf(stderr, "usage: library_reference read|resample|fir ...\n");
    return 2;
}
