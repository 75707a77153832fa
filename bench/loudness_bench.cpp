// The loudness meter against libebur128 on 10 minutes of stereo at 48 kHz:
// integrated loudness, loudness range and true peak, measured the same way
// by both (libebur128 in EBUR128_MODE_I | EBUR128_MODE_LRA |
// EBUR128_MODE_TRUE_PEAK, fed doubles), in blocks of 4096 frames, one
// thread. An iteration makes a meter, adds the whole signal and asks for
// the results.
//
//   bench/loudness_bench [--benchmark_repetitions=N]
//
// Three repetitions by default. The signal is noise under a slow envelope
// with a few tones, the same for both.
//
// Figures from a shared machine under load (indications only; medians of
// three, CPU time): sigkit 2.08 s against libebur128's 3.42 s in the same
// run. The 24-tap true-peak interpolator made sigkit's meter about 1.7
// times slower than with the 12-tap example filter (1.21 s against 3.20 s
// then); the integrated loudness and range are unchanged.

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "sigkit/analysis/loudness.hpp"

namespace {

constexpr int rate = 48000;
constexpr int channels = 2;
constexpr int64_t frames = int64_t{600} * rate;
constexpr int64_t block = 4096;

const std::vector<double>& signal() {
    static const std::vector<double> samples = [] {
        std::vector<double> out(static_cast<std::size_t>(frames * channels));
        std::mt19937 random(1);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double envelope = 0.1 + 0.2 * std::fabs(std::sin(0.37 * t)) * std::fabs(std::sin(2.1 * t));
            const double tone = 0.3 * std::sin(2 * 3.14159265358979 * 220.0 * t);
            for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(i * channels + c)] = envelope * (tone + 0.3 * noise(random));
        }
        return out;
    }();
    return samples;
}

void sigkit_meter(benchmark::State& state) {
    const std::vector<double>& x = signal();
    for (auto _ : state) {
        sigkit::LoudnessMeter meter;
        if (meter.create(rate, channels) != sigkit::Status::ok) std::abort();
        for (int64_t at = 0; at < frames; at += block) {
            if (meter.add(x.data() + at * channels, std::min(block, frames - at)) != sigkit::Status::ok) std::abort();
        }
        sigkit::Loudness r{};
        if (meter.result(&r) != sigkit::Status::ok) std::abort();
        benchmark::DoNotOptimize(r);
        state.counters["LUFS"] = r.integrated_lufs;
        state.counters["LU"] = r.range_lu;
        state.counters["dBTP"] = r.true_peak_dbtp;
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void libebur128(benchmark::State& state) {
    const std::vector<double>& x = signal();
    for (auto _ : state) {
        ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        if (!st) std::abort();
        for (int64_t at = 0; at < frames; at += block) {
            ebur128_add_frames_double(st, x.data() + at * channels, static_cast<std::size_t>(std::min(block, frames - at)));
        }
        double lufs = 0, lu = 0, peak = 0, p = 0;
        ebur128_loudness_global(st, &lufs);
        ebur128_loudness_range(st, &lu);
        for (unsigned c = 0; c < channels; ++c) {
            ebur128_true_peak(st, c, &p);
            peak = std::max(peak, p);
        }
        ebur128_destroy(&st);
        state.counters["LUFS"] = lufs;
        state.counters["LU"] = lu;
        state.counters["dBTP"] = 20 * std::log10(peak);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(sigkit_meter)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(libebur128)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
