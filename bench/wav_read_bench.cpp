// Times reading a WAV file into doubles, sigkit against libsndfile, in one
// binary and one run: a 10-minute 48 kHz stereo file of 16-bit and of
// 24-bit PCM (written at start-up by write_wav into a scratch directory,
// removed at exit), read
//   - in blocks of 4096 frames into one reused buffer: sigkit's WavReader
//     (WavReader::read) against sf_readf_double;
//   - whole, into a newly allocated array: read_wav against sf_open,
//     an array of frames * channels doubles and one sf_readf_double.
// Both read from the page cache (the file was just written, and each run
// reads it again), so the figures are those of decoding and copying.
//
//   bench/wav_read_bench [--benchmark_repetitions=N] [--benchmark_filter=REGEX]

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/read_bench_signal.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"

namespace {

constexpr int32_t rate = 48000;
constexpr int32_t channels = 2;
constexpr int64_t frames = int64_t{rate} * 600;  // 10 minutes
constexpr int64_t block_frames = 4096;

struct Files {
    std::filesystem::path dir;
    std::string pcm16, pcm24;

    Files() {
        dir = std::filesystem::temp_directory_path() / ("sigkit-wav-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directory(dir);
        pcm16 = (dir / "s16.wav").string();
        pcm24 = (dir / "s24.wav").string();
        std::vector<double> x = bench::stereo_sweep(frames, rate);
        const sigkit::MultiSignal signal{rate, 0, channels, frames, x.data()};
        if (sigkit::write_wav(&signal, pcm16.c_str(), sigkit::SampleEncoding::pcm_s16) != sigkit::Status::ok ||
            sigkit::write_wav(&signal, pcm24.c_str(), sigkit::SampleEncoding::pcm_s24) != sigkit::Status::ok) {
            std::fprintf(stderr, "cannot write the benchmark files in %s\n", dir.string().c_str());
            std::exit(1);
        }
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const Files& files() {
    static const Files f;
    return f;
}

const std::string& file_of(const benchmark::State& state) { return state.range(0) == 16 ? files().pcm16 : files().pcm24; }

void set_counters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames"] = static_cast<double>(frames);
}

void Sigkit_Blocks(benchmark::State& state) {
    std::vector<double> buffer(static_cast<std::size_t>(block_frames * channels));
    for (auto _ : state) {
        sigkit::WavReader reader;
        if (reader.open(file_of(state).c_str()) != sigkit::Status::ok) {
            state.SkipWithError("cannot open");
            return;
        }
        int64_t total = 0, got = 0;
        do {
            if (reader.read(buffer.data(), block_frames, &got) != sigkit::Status::ok) break;
            total += got;
        } while (got == block_frames);
        if (total != frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    set_counters(state);
}

void Sndfile_Blocks(benchmark::State& state) {
    std::vector<double> buffer(static_cast<std::size_t>(block_frames * channels));
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(file_of(state).c_str(), SFM_READ, &info);
        if (!file) {
            state.SkipWithError("cannot open");
            return;
        }
        int64_t total = 0;
        sf_count_t got;
        while ((got = sf_readf_double(file, buffer.data(), block_frames)) > 0) total += got;
        sf_close(file);
        if (total != frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    set_counters(state);
}

void Sigkit_Whole(benchmark::State& state) {
    for (auto _ : state) {
        sigkit::MultiSignal signal;
        if (sigkit::read_wav(&signal, file_of(state).c_str()) != sigkit::Status::ok || signal.frame_count != frames) {
            state.SkipWithError("cannot read");
        }
        benchmark::DoNotOptimize(signal.samples);
        sigkit::release(&signal);
    }
    set_counters(state);
}

void Sndfile_Whole(benchmark::State& state) {
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(file_of(state).c_str(), SFM_READ, &info);
        if (!file) {
            state.SkipWithError("cannot open");
            return;
        }
        double* samples = static_cast<double*>(std::calloc(static_cast<std::size_t>(info.frames * info.channels), sizeof(double)));
        if (!samples || sf_readf_double(file, samples, info.frames) != frames) state.SkipWithError("cannot read");
        sf_close(file);
        benchmark::DoNotOptimize(samples);
        std::free(samples);
    }
    set_counters(state);
}

}  // namespace

BENCHMARK(Sigkit_Blocks)->ArgName("bits")->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sndfile_Blocks)->ArgName("bits")->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sigkit_Whole)->ArgName("bits")->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sndfile_Whole)->ArgName("bits")->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    files();  // written before any timing
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
