// The resident memory of a long stream: one hour of stereo at 44.1 kHz
// converted to 48 kHz (preset high) in blocks of 4096 frames. Each block is
// made as it is needed and its output dropped, so what the process holds is
// the resampler's state and two block buffers. Prints the resident set
// (VmRSS) and its peak (VmHWM) before the resampler exists, after it is
// made, and after the hour, next to what the resampler holds.
//
//   bench/resampler_memory [minutes]     (default 60)

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sigkit/resample/resampler.hpp"

namespace {

// A field of /proc/self/status in KiB, or -1 where there is none.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return -1;
}

void report(const char* when) {
    std::printf("  %-34s VmRSS %8.2f MiB   VmHWM %8.2f MiB\n", when, status_kib("VmRSS:") / 1024.0,
                status_kib("VmHWM:") / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const long minutes = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
    constexpr int32_t from = 44100, to = 48000, channels = 2;
    constexpr int64_t block = 4096;
    std::printf("%ld minutes of stereo, %d Hz -> %d Hz, preset high, blocks of %lld frames\n", minutes, from, to,
                static_cast<long long>(block));
    std::vector<double> in(block * channels), out(2 * block * channels);
    report("before the resampler");

    sigkit::Resampler r;
    if (r.create(from, to, channels, sigkit::ResampleQuality::high, sigkit::FilterDelay::compensated) !=
        sigkit::Status::ok) {
        std::fprintf(stderr, "cannot make the resampler\n");
        return 1;
    }
    const double held_mib = static_cast<double>(r.state_bytes()) / (1 << 20);
    std::printf("  the resampler holds %.2f MiB: %d taps, their arrangement, its buffer\n", held_mib,
                r.info().tap_count);
    report("after it is made");

    const int64_t total = int64_t{from} * 60 * minutes;
    int64_t made = 0, produced = 0;
    double phase = 0.0;
    while (made < total) {
        const int64_t n = std::min(block, total - made);
        for (int64_t i = 0; i < n; ++i, phase += 0.0314) {
            in[i * channels] = 0.5 * std::sin(phase);
            in[i * channels + 1] = 0.5 * std::cos(0.7 * phase);
        }
        int64_t written = 0;
        if (r.process(in.data(), n, out.data(), 2 * block, &written) != sigkit::Status::ok) {
            std::fprintf(stderr, "process failed\n");
            return 1;
        }
        made += n;
        produced += written;
        if (made % (int64_t{from} * 600) < block) phase = std::fmod(phase, 6.283185307179586);
    }
    int64_t flushed = 0;
    if (r.flush(out.data(), 2 * block, &flushed) != sigkit::Status::ok) return 1;
    std::printf("  %lld frames in, %lld frames out\n", static_cast<long long>(made),
                static_cast<long long>(produced + flushed));
    report("after the whole stream");
    return 0;
}
