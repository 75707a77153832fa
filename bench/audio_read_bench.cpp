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
// sigkit's reader also runs without its FLAC MD5 check (_no_md5), to show
// what the check costs.
//
// Each pair runs twice: "_first" is one iteration, the process's first read
// of that file by that reader (what a program reading one file pays); the
// plain name is the steady state.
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
#include <memory>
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
        if (sigkit::write_audio(&signal, flac16.c_str(), sigkit::AudioFormat::flac, sigkit::SampleEncoding::pcm_s16) !=
                sigkit::Status::ok ||
            sigkit::write_audio(&signal, flac24.c_str(), sigkit::AudioFormat::flac, sigkit::SampleEncoding::pcm_s24) !=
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

/// A file of the benchmark: one of Files' paths.
using FilePath = std::string Files::*;

/// The file, or "" after the state was told why there is none.
const std::string& file_of(benchmark::State& state, FilePath path) {
    const std::string& file = files().*path;
    if (file.empty()) state.SkipWithError("no such file (ffmpeg or the format's library missing)");
    return file;
}

/// Reads `path` to its end through `read(block, &got)` calls of up to
/// block_frames frames, each iteration once, and counts the frames.
template <class Sample, class Open, class Read, class Close>
void read_loop(benchmark::State& state, const std::string& path, Open open, Read read, Close close) {
    std::vector<Sample> block(static_cast<std::size_t>(block_frames * channels));
    int64_t total = 0;
    for (auto _ : state) {
        auto handle = open(path);
        if (!handle) {
            state.SkipWithError("open failed");
            break;
        }
        int64_t got = 0;
        total = 0;
        while ((got = read(handle, block.data())) > 0) total += got;
        close(handle);
        if (got < 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * total);
}

/// sigkit's AudioReader, for every format, opened with `options`.
void audio_reader_read(benchmark::State& state, FilePath path, const sigkit::AudioReadOptions& options) {
    const std::string& file = file_of(state, path);
    if (file.empty()) return;
    read_loop<double>(
        state, file,
        [&options](const std::string& name) {
            auto reader = std::make_unique<sigkit::AudioReader>();
            if (reader->open(name.c_str(), options) != sigkit::Status::ok) reader.reset();
            return reader;
        },
        [](std::unique_ptr<sigkit::AudioReader>& reader, double* block) -> int64_t {
            int64_t got = 0;
            return reader->read(block, block_frames, &got) == sigkit::Status::ok ? got : -1;
        },
        [](std::unique_ptr<sigkit::AudioReader>& reader) { reader.reset(); });
}

/// As it opens by default: a FLAC file read from start to end is checked
/// against its MD5 signature.
void sigkit_read(benchmark::State& state, FilePath path) { audio_reader_read(state, path, {}); }

/// Without the MD5 check (AudioReadOptions::check_flac_md5 = false): what
/// the check costs.
void sigkit_read_no_md5(benchmark::State& state, FilePath path) {
    sigkit::AudioReadOptions options;
    options.check_flac_md5 = false;
    audio_reader_read(state, path, options);
}

/// libsndfile's sf_readf_double (FLAC).
void sndfile_read(benchmark::State& state, FilePath path) {
    const std::string& file = file_of(state, path);
    if (file.empty()) return;
    read_loop<double>(
        state, file,
        [](const std::string& name) {
            SF_INFO info{};
            return sf_open(name.c_str(), SFM_READ, &info);
        },
        [](SNDFILE* handle, double* block) -> int64_t { return sf_readf_double(handle, block, block_frames); },
        [](SNDFILE* handle) { sf_close(handle); });
}

// The first call of each reader on each file (one iteration: what a
// program that reads one file pays), then the steady state.
BENCHMARK_CAPTURE(sigkit_read, flac16_first, &Files::flac16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sndfile_read, flac16_first, &Files::flac16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read_no_md5, flac16_first, &Files::flac16)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read, flac16, &Files::flac16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read_no_md5, flac16, &Files::flac16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sndfile_read, flac16, &Files::flac16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read, flac24_first, &Files::flac24)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sndfile_read, flac24_first, &Files::flac24)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read_no_md5, flac24_first, &Files::flac24)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read, flac24, &Files::flac24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read_no_md5, flac24, &Files::flac24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sndfile_read, flac24, &Files::flac24)->Unit(benchmark::kMillisecond);

#if SIGKIT_BENCH_LOSSY

/// The bare mpg123_read loop into floats, nothing else.
void mpg123_loop(benchmark::State& state, FilePath path) {
    const std::string& file = file_of(state, path);
    if (file.empty()) return;
    read_loop<float>(
        state, file,
        [](const std::string& name) {
            mpg123_handle* handle = mpg123_new(nullptr, nullptr);
            mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0);
            mpg123_format_none(handle);
            mpg123_format(handle, rate, MPG123_STEREO, MPG123_ENC_FLOAT_32);
            if (mpg123_open(handle, name.c_str()) != MPG123_OK) {
                mpg123_delete(handle);
                handle = nullptr;
            }
            return handle;
        },
        [](mpg123_handle* handle, float* block) -> int64_t {
            std::size_t bytes = 0;
            int result = MPG123_OK;
            do {  // the first read announces the format and gives no samples
                result = mpg123_read(handle, reinterpret_cast<unsigned char*>(block),
                                     static_cast<std::size_t>(block_frames * channels) * sizeof(float), &bytes);
            } while (result == MPG123_NEW_FORMAT && bytes == 0);
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT && result != MPG123_DONE) return -1;
            return static_cast<int64_t>(bytes / sizeof(float) / channels);
        },
        [](mpg123_handle* handle) { mpg123_delete(handle); });
}

/// The bare op_read_float loop, nothing else.
void opusfile_loop(benchmark::State& state, FilePath path) {
    const std::string& file = file_of(state, path);
    if (file.empty()) return;
    read_loop<float>(
        state, file, [](const std::string& name) { return op_open_file(name.c_str(), nullptr); },
        [](OggOpusFile* handle, float* block) -> int64_t {
            return op_read_float(handle, block, static_cast<int>(block_frames * channels), nullptr);
        },
        [](OggOpusFile* handle) { op_free(handle); });
}

BENCHMARK_CAPTURE(sigkit_read, mp3_first, &Files::mp3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mpg123_loop, mp3_first, &Files::mp3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read, mp3, &Files::mp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(mpg123_loop, mp3, &Files::mp3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read, opus_first, &Files::opus)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opusfile_loop, opus_first, &Files::opus)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sigkit_read, opus, &Files::opus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opusfile_loop, opus, &Files::opus)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
