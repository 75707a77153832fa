// Times decoding FLAC into doubles, sigkit's AudioReader against
// libsndfile's sf_readf_double, in one binary and one run: a 10-minute
// 48 kHz stereo FLAC file of 16-bit and of 24-bit samples (written at
// start-up by sigkit's FLAC writer at libFLAC's default level into a
// scratch directory, removed at exit), read in blocks of 4096 frames into
// one reused buffer. Both decode with the same libFLAC from the page
// cache, so the difference is what each adds around the decoder.
//
//   bench/audio_read_bench [--benchmark_repetitions=N] [--benchmark_filter=REGEX]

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
#include "sigkit/audio/audio.hpp"

namespace {

constexpr int32_t rate = 48000;
constexpr int32_t channels = 2;
constexpr int64_t frames = int64_t{rate} * 600;  // 10 minutes
constexpr int64_t block_frames = 4096;

struct Files {
    std::filesystem::path dir;
    std::string flac16, flac24;

    Files() {
        dir = std::filesystem::temp_directory_path() / ("sigkit-audio-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directory(dir);
        flac16 = (dir / "s16.flac").string();
        flac24 = (dir / "s24.flac").string();
        std::vector<double> x = bench::stereo_sweep(frames, rate);
        const sigkit::MultiSignal signal{rate, 0, channels, frames, x.data()};
        if (sigkit::write_audio(&signal, flac16.c_str(), sigkit::AudioFormat::flac, sigkit::WavEncoding::pcm_s16) !=
                sigkit::Status::ok ||
            sigkit::write_audio(&signal, flac24.c_str(), sigkit::AudioFormat::flac, sigkit::WavEncoding::pcm_s24) !=
                sigkit::Status::ok) {
            std::fprintf(stderr, "cannot write the benchmark files in %s (built without libFLAC?)\n",
                         dir.string().c_str());
            std::exit(1);
        }
    }
    ~Files() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const Files& files() {
    static const Files made;
    return made;
}

const std::string& path_of(int64_t bits) { return bits == 16 ? files().flac16 : files().flac24; }

void sigkit_blocks(benchmark::State& state) {
    const std::string& path = path_of(state.range(0));
    std::vector<double> block(static_cast<std::size_t>(block_frames * channels));
    for (auto _ : state) {
        sigkit::AudioReader reader;
        if (reader.open(path.c_str()) != sigkit::Status::ok) state.SkipWithError("open failed");
        int64_t got = 0, total = 0;
        do {
            if (reader.read(block.data(), block_frames, &got) != sigkit::Status::ok) state.SkipWithError("read failed");
            total += got;
        } while (got == block_frames);
        if (total != frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void sndfile_blocks(benchmark::State& state) {
    const std::string& path = path_of(state.range(0));
    std::vector<double> block(static_cast<std::size_t>(block_frames * channels));
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) state.SkipWithError("open failed");
        sf_count_t got = 0, total = 0;
        do {
            got = sf_readf_double(file, block.data(), block_frames);
            total += got;
        } while (got == block_frames);
        sf_close(file);
        if (total != frames) state.SkipWithError("short read");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(sigkit_blocks)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(sndfile_blocks)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
