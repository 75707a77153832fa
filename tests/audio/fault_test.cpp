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
#include <new>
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
#include "tests/support/process.hpp"
#include "tests/support/streams.hpp"

namespace {

using sigkit::AudioFormat;
using sigkit::Status;

const std::string lossy_fixtures = SIGKIT_LOSSY_FIXTURES;

/// A file of each format a reader may meet, larger than any decoder's read
/// buffer, so that reads reach the file long after the open: FLAC, WAV and
/// AIFF written here (1 s of stereo noise), MP3, Ogg Vorbis and Opus made
/// by ffmpeg (5 s of stereo noise; left out without ffmpeg).
struct Input {
    const char* name;
    std::string path;
    bool built;
};

std::string written(const test_support::TempDir& dir, AudioFormat format, const char* name) {
    const std::vector<double> noise = test_support::noise(2 * 44100, 7);
    const std::string path = dir.file(name);
    if (format == AudioFormat::aiff) {
        sigkit::AiffWriter out;
        if (out.open(path.c_str(), sigkit::SampleEncoding::pcm_s16, 44100, 2) != Status::ok ||
            out.write(noise.data(), 44100) != Status::ok || out.close() != Status::ok) {
            ADD_FAILURE() << "cannot write " << path;
        }
        return path;
    }
    sigkit::AudioWriter out;
    if (out.open(path.c_str(), format, sigkit::SampleEncoding::pcm_s16, 44100, 2) != Status::ok ||
        out.write(noise.data(), 44100) != Status::ok || out.close() != Status::ok) {
        ADD_FAILURE() << "cannot write " << path;
    }
    return path;
}

/// 5 s of stereo noise encoded by ffmpeg with `codec`; "" without ffmpeg.
std::string encoded(const test_support::TempDir& dir, const char* codec, const char* name) {
#ifdef SIGKIT_FFMPEG
    const std::string path = dir.file(name);
    const test_support::ProcessResult made = test_support::run_process(
        {SIGKIT_FFMPEG, "-nostdin", "-v", "error", "-f", "lavfi", "-i", "anoisesrc=r=48000:d=5:a=0.5", "-ac", "2",
         "-c:a", codec, "-b:a", "128k", path});
    EXPECT_EQ(made.exit_code, 0) << "ffmpeg cannot make " << name;
    return made.exit_code == 0 ? path : "";
#else
    (void)dir, (void)codec, (void)name;
    return "";
#endif
}

std::vector<Input> inputs(const test_support::TempDir& dir) {
    std::vector<Input> all = {
        {"flac", written(dir, AudioFormat::flac, "noise.flac"), SIGKIT_TEST_HAVE_FLAC},
        {"wav", written(dir, AudioFormat::wav, "noise.wav"), true},
        {"aiff", written(dir, AudioFormat::aiff, "noise.aiff"), true},
        {"mp3", SIGKIT_TEST_HAVE_MPG123 ? encoded(dir, "libmp3lame", "noise.mp3") : "", true},
        {"ogg_vorbis", SIGKIT_TEST_HAVE_VORBISFILE ? encoded(dir, "libvorbis", "noise.ogg") : "", true},
        {"opus", SIGKIT_TEST_HAVE_OPUSFILE ? encoded(dir, "libopus", "noise.opus") : "", true},
    };
    for (Input& in : all) in.built = in.built && !in.path.empty();
    return all;
}

/// Every sample of the file read through AudioReader from its path.
std::vector<double> good_decode(const std::string& path) {
    sigkit::AudioReader reader;
    std::vector<double> samples;
    EXPECT_EQ(reader.open(path.c_str()), Status::ok) << path;
    if (reader.is_open()) {
        EXPECT_EQ(test_support::read_all(reader, &samples), Status::ok) << path;
    }
    return samples;
}

bool starts_with(const std::vector<double>& run, const std::vector<double>& good) {
    return run.size() <= good.size() &&
           (run.empty() || std::memcmp(run.data(), good.data(), run.size() * sizeof(double)) == 0);
}

/// Reads the first block, makes every later read of the file fail, reads
/// on: read_failed (errno set) after the file's first samples only, and
/// again on the next read.
void expect_read_failure_reported(const Input& in) {
    {
        SCOPED_TRACE(in.name);
        const std::vector<double> good = good_decode(in.path);
        test_support::BreakableFile file(in.path);
        sigkit::AudioReader reader;
        EXPECT_EQ(reader.open(file.stream()), Status::ok);
        const int32_t channels = reader.info().channel_count;
        std::vector<double> samples;
        std::vector<double> block(static_cast<std::size_t>(256 * channels));
        int64_t got = 0;
        EXPECT_EQ(reader.read(block.data(), 256, &got), Status::ok);
        samples.insert(samples.end(), block.begin(), block.begin() + got * channels);
        EXPECT_TRUE(file.break_reads());
        errno = 0;
        EXPECT_EQ(test_support::read_all(reader, &samples, 256), Status::read_failed);
        EXPECT_EQ(errno, EISDIR);
        EXPECT_LT(samples.size(), good.size());
        EXPECT_TRUE(starts_with(samples, good));
        EXPECT_EQ(reader.read(block.data(), 256, &got), Status::read_failed);
        EXPECT_EQ(got, 0);
    }
}

/// Reads the first block, makes every later seek of the file fail, seeks
/// half way: read_failed (errno set), and a read after it hands out no
/// sample that is not the file's.
void expect_seek_failure_reported(const Input& in) {
    {
        SCOPED_TRACE(in.name);
        const std::vector<double> good = good_decode(in.path);
        test_support::BreakableFile file(in.path);
        sigkit::AudioReader reader;
        EXPECT_EQ(reader.open(file.stream()), Status::ok);
        const int32_t channels = reader.info().channel_count;
        std::vector<double> block(static_cast<std::size_t>(256 * channels));
        int64_t got = 0;
        EXPECT_EQ(reader.read(block.data(), 256, &got), Status::ok);
        EXPECT_TRUE(file.break_seeks());
        errno = 0;
        const int64_t frames = static_cast<int64_t>(good.size()) / channels;
        EXPECT_EQ(reader.seek(frames / 2), Status::read_failed);
        // libmpg123 and libopusfile may move by reading on from where they
        // stand: the input then ends short of its size (EIO).
        const std::string name = in.name;
        if (name == "mp3" || name == "opus") {
            EXPECT_TRUE(errno == ESPIPE || errno == EIO) << errno;
        } else {
            EXPECT_EQ(errno, ESPIPE);
        }
        // Whatever a read gives next, it hands out no sample that is not
        // the file's at the position the reader reports.
        const int64_t at = reader.position();
        const Status next = reader.read(block.data(), 256, &got);
        if (next == Status::ok) {
            EXPECT_GE(at, 0);
            EXPECT_LE((at + got) * channels, static_cast<int64_t>(good.size()));
            EXPECT_EQ(std::memcmp(block.data(), good.data() + at * channels,
                                  static_cast<std::size_t>(got * channels) * sizeof(double)),
                      0);
        } else {
            EXPECT_EQ(got, 0);
        }
    }
}

/// Runs `check` on the inputs named in `names` (those built).
void for_inputs(const std::vector<std::string>& names, void (*check)(const Input&)) {
    test_support::TempDir dir;
    for (const Input& in : inputs(dir)) {
        bool named = false;
        for (const std::string& n : names) named = named || n == in.name;
        if (named && in.built) check(in);
    }
}

TEST(FaultInjection, AReadThatFailsMidFileGivesReadFailedAfterTheFileSamples) {
    for_inputs({"flac", "wav", "aiff", "mp3", "opus"}, expect_read_failure_reported);
}

// libvorbisfile ends a read at a read error as at the end of its input.
TEST(FaultInjection, AReadThatFailsMidFileGivesReadFailedOggVorbis) {
    for_inputs({"ogg_vorbis"}, expect_read_failure_reported);
}

TEST(FaultInjection, ASeekThatFailsOnASeekableFileGivesReadFailed) {
    for_inputs({"flac", "wav", "aiff", "ogg_vorbis"}, expect_seek_failure_reported);
}

TEST(FaultInjection, ASeekThatFailsOnASeekableFileGivesReadFailedMp3AndOpus) {
    for_inputs({"mp3", "opus"}, expect_seek_failure_reported);
}

// WavReader and AiffReader read through a ByteReader: one that fails.
TEST(FaultInjection, WavAndAiffReadersReportAFailingByteReader) {
    test_support::TempDir dir;
    const std::vector<std::string> paths = {written(dir, AudioFormat::wav, "noise.wav"),
                                            written(dir, AudioFormat::aiff, "noise.aiff")};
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
    // object empty or failed, 3 a wrong result, 20 + the status for another
    // status, 6 when the step's own bookkeeping could not be allocated. The
    // arrays a step fills are made before the limit, so that the library's
    // allocations are the only ones it makes.
    std::vector<double> samples;
    std::vector<double> block;
    auto decode = [&samples, &block](const std::string& path, const std::vector<double>& good) {
        return [path, &good, &samples, &block]() -> int {
            try {
                sigkit::AudioReader reader;
                const Status opened = reader.open(path.c_str());
                if (opened == Status::out_of_memory) return reader.is_open() ? 3 : 1;
                if (opened != Status::ok) return 20 + static_cast<int>(opened);
                samples.clear();
                const int64_t frames = static_cast<int64_t>(block.size()) / reader.info().channel_count;
                int64_t got = 0;
                Status status = Status::ok;
                do {
                    status = reader.read(block.data(), frames, &got);
                    if (samples.size() + static_cast<std::size_t>(got * reader.info().channel_count) > samples.capacity()) {
                        return 3;
                    }
                    samples.insert(samples.end(), block.begin(), block.begin() + got * reader.info().channel_count);
                } while (status == Status::ok && got == frames);
                if (status == Status::out_of_memory) return starts_with(samples, good) ? 1 : 3;
                if (status != Status::ok) return 20 + static_cast<int>(status);
                return samples == good ? 0 : 3;
            } catch (const std::bad_alloc&) {
                return 6;
            }
        };
    };
    auto fft_stage = []() -> int {
        try {
            sigkit::Resampler r;
            const Status status = r.create(48000, 96000, 2, sigkit::ResampleQuality::high,
                                           sigkit::FilterDelay::compensated);
            if (status == Status::out_of_memory) return r.is_open() ? 3 : 1;
            return status == Status::ok ? 0 : 20 + static_cast<int>(status);
        } catch (const std::bad_alloc&) {
            return 6;
        }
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
        samples.reserve(c.good.size());
        block.assign(4096 * 2, 0.0);
        const std::function<int()> body = c.path.empty() ? std::function<int()>(fft_stage) : decode(c.path, c.good);
        int failed = 0;
        int whole = 0;
        for (std::size_t headroom = 0; headroom <= (std::size_t{1} << 20); headroom += 8 << 10) {
            const int code = test_support::run_with_address_space_headroom(std::size_t{64} << 20, [&] {
            // The memory the process holds but has freed goes back first,
            // so that the headroom is all a step has.
            return test_support::limit_address_space(headroom) ? body() : 4;
        });
            ASSERT_TRUE(code == 0 || code == 1 || code == 6) << "exit " << code << " with " << headroom << " bytes of headroom";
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

// Inputs the fuzz targets found (fuzz/regression): each opened from its
// path, read whole, then seeked to a frame and read again. A tag header's
// size must allocate nothing (the open runs with little address space to
// spare), and a read after a seek hands out exactly the frames left.
TEST(FuzzFindings, OpenStatusAndReadsAfterASeek) {
    struct Case {
        const char* file;
        bool built;
        Status open;
        int64_t seek_to;
    };
    const std::string regression = std::string(SIGKIT_FUZZ_SEEDS) + "/../regression/";
    const Case cases[] = {
        {"read_mp3/mp3_id3v2_tag_size_allocated_by_libmpg123.mp3", SIGKIT_TEST_HAVE_MPG123, Status::header_truncated, 0},
        {"read_mp3/mp3_seek_then_read_gives_no_frames.mp3", SIGKIT_TEST_HAVE_MPG123, Status::ok, 4},
        // PICTURE lengths of 100 MB in a file of 200 bytes: opened, never
        // allocated (-1: no read; no frame follows the metadata).
        {"read_flac/flac_picture_lengths_allocated_by_libflac.flac", SIGKIT_TEST_HAVE_FLAC, Status::ok, -1},
        {"read_flac/flac_picture_lengths_allocated_by_libflac_2.flac", SIGKIT_TEST_HAVE_FLAC, Status::ok, -1},
    };
    for (const Case& c : cases) {
        if (!c.built) continue;
        SCOPED_TRACE(c.file);
        const std::string path = regression + c.file;
        if (!test_support::under_address_sanitizer()) {
            const int opened = test_support::run_with_address_space_headroom(std::size_t{32} << 20, [&] {
                sigkit::AudioReader reader;
                return static_cast<int>(reader.open(path.c_str()));
            });
            EXPECT_EQ(opened, static_cast<int>(c.open));
        }
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(path.c_str()), c.open);
        if (c.open != Status::ok || c.seek_to < 0) continue;
        std::vector<double> whole;
        ASSERT_EQ(test_support::read_all(reader, &whole), Status::ok);
        const int32_t channels = reader.info().channel_count;
        const int64_t frames = static_cast<int64_t>(whole.size()) / channels;
        const int64_t target = c.seek_to;
        ASSERT_EQ(reader.seek(target), Status::ok);
        std::vector<double> block(static_cast<std::size_t>((frames + 1) * channels));
        int64_t got = -1;
        EXPECT_EQ(reader.read(block.data(), frames + 1, &got), Status::ok);
        EXPECT_EQ(got, frames - target);
    }
}
