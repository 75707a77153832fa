// Faults only injection reaches: allocations that fail inside libFLAC,
// libmpg123 and the resampler's FFT stage build, a read that fails in the
// middle of a file, a seek that fails on a seekable file, and the Opus
// reader's decoder handle on every way out (the ASan build's leak check
// sees a handle left behind). Each must end in a clear status, with the
// file's samples only, and no crash.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sigkit/audio/stream.hpp"
#include "sigkit/aiff/stream.hpp"
#include "sigkit/resample/resampler.hpp"
#include "sigkit/wav/stream.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/failing_input.hpp"
#include "tests/support/files.hpp"
#include "tests/support/memory_limit.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::AudioFormat;
using sigkit::Status;

const std::string lossy_fixtures = SIGKIT_LOSSY_FIXTURES;
const std::string aiff_fixtures = SIGKIT_AIFF_FIXTURES;

/// A file of each format a reader may meet, large enough that a read
/// reaches the disk after the first block: FLAC and WAV written here (1 s
/// of stereo noise), the others tool-made fixtures.
struct Input {
    const char* name;
    std::string path;
    bool built;
};

std::string written(const test_support::TempDir& dir, AudioFormat format, const char* name) {
    const std::vector<double> noise = test_support::noise(2 * 44100, 7);
    sigkit::AudioWriter out;
    const std::string path = dir.file(name);
    if (out.open(path.c_str(), format, sigkit::WavEncoding::pcm_s16, 44100, 2) != Status::ok ||
        out.write(noise.data(), 44100) != Status::ok || out.close() != Status::ok) {
        ADD_FAILURE() << "cannot write " << path;
    }
    return path;
}

std::vector<Input> inputs(const test_support::TempDir& dir) {
    return {
        {"flac", written(dir, AudioFormat::flac, "noise.flac"), SIGKIT_TEST_HAVE_FLAC},
        {"wav", written(dir, AudioFormat::wav, "noise.wav"), true},
        {"aiff", aiff_fixtures + "/ffmpeg_s16.aiff", true},
        {"mp3", lossy_fixtures + "/stereo_lame.mp3", SIGKIT_TEST_HAVE_MPG123},
        {"ogg_vorbis", lossy_fixtures + "/stereo.ogg", SIGKIT_TEST_HAVE_VORBISFILE},
        {"opus", lossy_fixtures + "/stereo.opus", SIGKIT_TEST_HAVE_OPUSFILE},
    };
}

/// Every sample of the file read through AudioReader from its path.
std::vector<double> good_decode(const std::string& path) {
    sigkit::AudioReader reader;
    std::vector<double> samples;
    EXPECT_EQ(reader.open(path.c_str()), Status::ok) << path;
    if (reader.is_open()) EXPECT_EQ(test_support::read_all(reader, &samples), Status::ok) << path;
    return samples;
}

bool starts_with(const std::vector<double>& run, const std::vector<double>& good) {
    return run.size() <= good.size() &&
           (run.empty() || std::memcmp(run.data(), good.data(), run.size() * sizeof(double)) == 0);
}

TEST(FaultInjection, AReadThatFailsMidFileGivesReadFailedAfterTheFileSamples) {
    test_support::TempDir dir;
    for (const Input& in : inputs(dir)) {
        if (!in.built) continue;
        SCOPED_TRACE(in.name);
        const std::vector<double> good = good_decode(in.path);
        test_support::BreakableFile file(in.path);
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(file.stream()), Status::ok);
        const int32_t channels = reader.info().channel_count;
        std::vector<double> samples;
        std::vector<double> block(static_cast<std::size_t>(256 * channels));
        int64_t got = 0;
        ASSERT_EQ(reader.read(block.data(), 256, &got), Status::ok);
        samples.insert(samples.end(), block.begin(), block.begin() + got * channels);
        ASSERT_TRUE(file.break_reads());
        errno = 0;
        EXPECT_EQ(test_support::read_all(reader, &samples, 256), Status::read_failed);
        EXPECT_EQ(errno, EISDIR);
        EXPECT_LT(samples.size(), good.size());
        EXPECT_TRUE(starts_with(samples, good));
        EXPECT_EQ(reader.read(block.data(), 256, &got), Status::read_failed);
        EXPECT_EQ(got, 0);
    }
}

TEST(FaultInjection, ASeekThatFailsOnASeekableFileGivesReadFailed) {
    test_support::TempDir dir;
    for (const Input& in : inputs(dir)) {
        if (!in.built) continue;
        SCOPED_TRACE(in.name);
        const std::vector<double> good = good_decode(in.path);
        test_support::BreakableFile file(in.path);
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(file.stream()), Status::ok);
        const int32_t channels = reader.info().channel_count;
        std::vector<double> block(static_cast<std::size_t>(256 * channels));
        int64_t got = 0;
        ASSERT_EQ(reader.read(block.data(), 256, &got), Status::ok);
        ASSERT_TRUE(file.break_seeks());
        errno = 0;
        const int64_t frames = static_cast<int64_t>(good.size()) / channels;
        EXPECT_EQ(reader.seek(frames / 2), Status::read_failed);
        EXPECT_EQ(errno, ESPIPE);
        // Whatever a read gives next, it hands out no sample that is not
        // the file's at the position the reader reports.
        const int64_t at = reader.position();
        const Status next = reader.read(block.data(), 256, &got);
        if (next == Status::ok) {
            ASSERT_GE(at, 0);
            ASSERT_LE((at + got) * channels, static_cast<int64_t>(good.size()));
            EXPECT_EQ(std::memcmp(block.data(), good.data() + at * channels,
                                  static_cast<std::size_t>(got * channels) * sizeof(double)),
                      0);
        } else {
            EXPECT_EQ(got, 0);
        }
    }
}

// WavReader and AiffReader read through a ByteReader: one that fails.
TEST(FaultInjection, WavAndAiffReadersReportAFailingByteReader) {
    test_support::TempDir dir;
    const std::vector<std::string> paths = {written(dir, AudioFormat::wav, "noise.wav"),
                                            aiff_fixtures + "/ffmpeg_s16.aiff"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const test_support::Bytes bytes = test_support::read_file(path);
        const bool aiff = path.size() > 5 && path.compare(path.size() - 5, 5, ".aiff") == 0;
        std::vector<double> good = good_decode(path);
        for (const bool seek_fails : {false, true}) {
            SCOPED_TRACE(seek_fails ? "a failed seek" : "a read failing half way");
            test_support::FailingBytes input(bytes);
            sigkit::WavReader wav;
            sigkit::AiffReader aiff_reader;
            ASSERT_EQ(aiff ? aiff_reader.open(input) : wav.open(input), Status::ok);
            auto read = [&](double* out, int64_t n, int64_t* got) {
                return aiff ? aiff_reader.read(out, n, got) : wav.read(out, n, got);
            };
            const int32_t channels = 2;
            std::vector<double> block(static_cast<std::size_t>(64 * channels));
            std::vector<double> samples;
            int64_t got = 0;
            if (seek_fails) {
                input.fail_seeks = true;
                EXPECT_EQ(aiff ? aiff_reader.seek(10) : wav.seek(10), Status::read_failed);
                EXPECT_EQ(errno, EIO);
                continue;
            }
            input.fail_reads_at = bytes.size() / 2;
            Status status = Status::ok;
            do {
                status = read(block.data(), 64, &got);
                samples.insert(samples.end(), block.begin(), block.begin() + got * channels);
            } while (status == Status::ok && got == 64);
            EXPECT_EQ(status, Status::read_failed);
            EXPECT_EQ(errno, EIO);
            EXPECT_LT(samples.size(), good.size());
            EXPECT_TRUE(starts_with(samples, good));
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define SIGKIT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIGKIT_UNDER_ASAN 1
#endif
#endif

// In a child whose address space may grow by a given headroom only: the
// headroom swept in small steps from nothing, so that each allocation of
// the decoder or the FFT stage build is, at some step, the one that fails.
// Each step gives the whole result or out_of_memory, never another status
// or a crash; the smallest fails and the largest succeeds.
TEST(FaultInjection, AllocationFailuresInsideDecodersAndTheFftStageGiveOutOfMemory) {
#ifdef SIGKIT_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit cannot work under AddressSanitizer";
#else
    test_support::TempDir dir;
    const std::string flac = written(dir, AudioFormat::flac, "noise.flac");
    const std::string mp3 = lossy_fixtures + "/stereo_lame.mp3";
    // Exit codes of a step: 0 the whole result, 1 out_of_memory with the
    // object empty or failed, 2 another status, 3 a wrong result.
    auto decode = [](const std::string& path, const std::vector<double>& good) {
        return [path, &good] {
            sigkit::AudioReader reader;
            const Status opened = reader.open(path.c_str());
            if (opened == Status::out_of_memory) return reader.is_open() ? 3 : 1;
            if (opened != Status::ok) return 2;
            std::vector<double> samples;
            samples.reserve(good.size());
            const Status status = test_support::read_all(reader, &samples, 4096);
            if (status == Status::out_of_memory) return starts_with(samples, good) ? 1 : 3;
            if (status != Status::ok) return 2;
            return samples == good ? 0 : 3;
        };
    };
    auto fft_stage = [] {
        sigkit::Resampler r;
        const Status status = r.create(48000, 96000, 2, sigkit::ResampleQuality::high,
                                       sigkit::FilterDelay::compensated);
        if (status == Status::out_of_memory) return r.is_open() ? 3 : 1;
        return status == Status::ok ? 0 : 2;
    };
    struct Case {
        const char* name;
        bool built;
        std::vector<double> good;
        std::string path;
    };
    std::vector<Case> cases = {{"libFLAC", SIGKIT_TEST_HAVE_FLAC, {}, flac},
                               {"libmpg123", SIGKIT_TEST_HAVE_MPG123, {}, mp3},
                               {"FFT stage", true, {}, ""}};
    for (Case& c : cases) {
        if (!c.built) continue;
        SCOPED_TRACE(c.name);
        if (!c.path.empty()) c.good = good_decode(c.path);
        const std::function<int()> body = c.path.empty() ? std::function<int()>(fft_stage) : decode(c.path, c.good);
        int failed = 0;
        int whole = 0;
        for (std::size_t headroom = 0; headroom <= (std::size_t{3} << 20); headroom += 48 << 10) {
            const int code = test_support::run_with_address_space_headroom(headroom, body);
            ASSERT_TRUE(code == 0 || code == 1) << "exit " << code << " with " << headroom << " bytes of headroom";
            failed += code == 1;
            whole += code == 0;
        }
        EXPECT_GT(failed, 0);
        EXPECT_EQ(test_support::run_with_address_space_headroom(std::size_t{64} << 20, body), 0);
    }
#endif
}

// The Opus reader frees its decoder on every way out: a whole read then
// close, a partial read then the destructor, a reader moved over an open
// one, an open that fails after the decoder was made (a file cut inside its
// last page), a pipe. The statuses are checked here, the handles by the
// leak check of the ASan build.
TEST(FaultInjection, TheOpusReaderReleasesItsDecoderOnEveryPath) {
    if (!SIGKIT_TEST_HAVE_OPUSFILE) GTEST_SKIP() << "built without libopusfile";
    test_support::TempDir dir;
    const std::string path = lossy_fixtures + "/stereo.opus";
    const test_support::Bytes bytes = test_support::read_file(path);
    const std::string cut = dir.file("cut.opus");
    test_support::write_file(cut, test_support::Bytes(bytes.begin(), bytes.begin() + bytes.size() * 3 / 4));
    std::vector<double> samples;
    {
        sigkit::AudioReader whole;
        ASSERT_EQ(whole.open(path.c_str()), Status::ok);
        EXPECT_EQ(test_support::read_all(whole, &samples), Status::ok);
        whole.close();
        EXPECT_FALSE(whole.is_open());
    }
    {
        sigkit::AudioReader partial;
        ASSERT_EQ(partial.open(path.c_str()), Status::ok);
        std::vector<double> block(2 * 100);
        int64_t got = 0;
        EXPECT_EQ(partial.read(block.data(), 100, &got), Status::ok);
        sigkit::AudioReader other;
        ASSERT_EQ(other.open(path.c_str()), Status::ok);
        partial = std::move(other);
        EXPECT_TRUE(partial.is_open());
    }
    {
        sigkit::AudioReader short_file;
        const Status opened = short_file.open(cut.c_str());
        if (opened == Status::ok) {
            samples.clear();
            EXPECT_EQ(test_support::read_all(short_file, &samples), Status::data_truncated);
        } else {
            EXPECT_EQ(opened, Status::data_truncated);
            EXPECT_FALSE(short_file.is_open());
        }
    }
    {
        test_support::FilledPipe pipe(bytes);
        sigkit::AudioReader piped;
        ASSERT_EQ(piped.open(pipe.read_end()), Status::ok);
        std::vector<double> block(2 * 100);
        int64_t got = 0;
        EXPECT_EQ(piped.read(block.data(), 100, &got), Status::ok);
    }
}

}  // namespace
