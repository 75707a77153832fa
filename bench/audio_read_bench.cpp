// Times decoding FLAC into doubles, sigkit's AudioReader against
// libsndfile's sf_readf_double, in one binary and one run: a 10-minute
// 48 kHz stereo FLAC file of 16-bit and of 24-bit samples (written at
// start-up by sigkit's FLAC writer at libFLAC's default level into a
// scratch directory, removed at exit), read in blocks of 4096 frames into
// one reused buffer. Both decode with the same libFLAC from the page
// cache, so the difference is what each adds around the decoder.
//
// MP3 and Opus the same way against the bare library's own decode loop
// (mpg123_read / op_read_float into a buffer of floats, nothing else): the
// same 10 minutes encoded by ffmpeg (libmp3lame at 192 kbit/s, libopus at
// 128 kbit/s) at start-up; left out when the build has no ffmpeg or the
// library.
//
//   bench/audio_read_bench [--benchmark_repetitions=N] [--benchmark_filter=REGEX]

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#if SIGKIT_BENCH_LOSSY
#include <mpg123.h>
#include <opusfile.h>
#endif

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

/// Runs ffmpeg with `arguments` (no shell); whether it succeeded.
bool run_ffmpeg(const std::vector<std::string>& arguments) {
#ifdef SIGKIT_BENCH_FFMPEG
    std::vector<std::string> all{SIGKIT_BENCH_FFMPEG, "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#else
    (void)arguments;
    return false;
#endif
}

struct Files {
    std::filesystem::path dir;
    std::string flac16, flac24, mp3, opus;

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
        mp3 = (dir / "a.mp3").string();
        opus = (dir / "a.opus").string();
        if (!run_ffmpeg({"-i", flac16, "-c:a", "libmp3lame", "-b:a", "192k", mp3}) ||
            !run_ffmpeg({"-i", flac16, "-c:a", "libopus", "-b:a", "128k", opus})) {
            mp3.clear();
            opus.clear();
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

#if SIGKIT_BENCH_LOSSY

/// sigkit's AudioReader on a lossy file, to its end; the frames read.
int64_t sigkit_read_through(benchmark::State& state, const std::string& path, std::vector<double>& block) {
    sigkit::AudioReader reader;
    if (reader.open(path.c_str()) != sigkit::Status::ok) state.SkipWithError("open failed");
    int64_t got = 0, total = 0;
    do {
        if (reader.read(block.data(), block_frames, &got) != sigkit::Status::ok) state.SkipWithError("read failed");
        total += got;
    } while (got == block_frames);
    return total;
}

void sigkit_mp3(benchmark::State& state) {
    if (files().mp3.empty()) return state.SkipWithError("no MP3 file (ffmpeg missing)");
    std::vector<double> block(static_cast<std::size_t>(block_frames * channels));
    int64_t total = 0;
    for (auto _ : state) {
        total = sigkit_read_through(state, files().mp3, block);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * total);
}

void mpg123_loop(benchmark::State& state) {
    if (files().mp3.empty()) return state.SkipWithError("no MP3 file (ffmpeg missing)");
    std::vector<float> block(static_cast<std::size_t>(block_frames * channels));
    int64_t total = 0;
    for (auto _ : state) {
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0);
        mpg123_format_none(handle);
        mpg123_format(handle, rate, MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_open(handle, files().mp3.c_str()) != MPG123_OK) state.SkipWithError("open failed");
        std::size_t bytes = 0;
        total = 0;
        int result = MPG123_OK;
        do {
            result = mpg123_read(handle, reinterpret_cast<unsigned char*>(block.data()), block.size() * sizeof(float),
                                 &bytes);
            total += static_cast<int64_t>(bytes / sizeof(float) / channels);
        } while (result == MPG123_OK || result == MPG123_NEW_FORMAT);
        mpg123_delete(handle);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * total);
}

void sigkit_opus(benchmark::State& state) {
    if (files().opus.empty()) return state.SkipWithError("no Opus file (ffmpeg missing)");
    std::vector<double> block(static_cast<std::size_t>(block_frames * channels));
    int64_t total = 0;
    for (auto _ : state) {
        total = sigkit_read_through(state, files().opus, block);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * total);
}

void opusfile_loop(benchmark::State& state) {
    if (files().opus.empty()) return state.SkipWithError("no Opus file (ffmpeg missing)");
    std::vector<float> block(static_cast<std::size_t>(block_frames * channels));
    int64_t total = 0;
    for (auto _ : state) {
        OggOpusFile* file = op_open_file(files().opus.c_str(), nullptr);
        if (file == nullptr) state.SkipWithError("open failed");
        total = 0;
        int got = 0;
        while ((got = op_read_float(file, block.data(), static_cast<int>(block.size()), nullptr)) > 0) total += got;
        op_free(file);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * total);
}

BENCHMARK(sigkit_mp3)->Unit(benchmark::kMillisecond);
BENCHMARK(mpg123_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(sigkit_opus)->Unit(benchmark::kMillisecond);
BENCHMARK(opusfile_loop)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
