// What every writer reports when it cannot do its job, what it makes of
// samples beyond the range, and the messages that go with every status.
// One table of writers (8- and 16-bit mono and stereo, mu-law, A-law, IMA
// ADPCM) takes every case.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "sigkit/wav/wav.hpp"
#include "tests/support/files.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::Status;
using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct WriterCase {
    const char* name;
    std::function<Status(int32_t rate, int32_t count, const double* samples, const char* path)> write;
    bool stereo;
};

template <Status (*Write)(const MonoSignal*, const char*)>
Status write_mono(int32_t rate, int32_t count, const double* samples, const char* path) {
    MonoSignal s{rate, 16, count, const_cast<double*>(samples)};
    return Write(&s, path);
}

template <Status (*Write)(const StereoSignal*, const char*)>
Status write_stereo(int32_t rate, int32_t count, const double* samples, const char* path) {
    StereoSignal s{rate, 16, count, const_cast<double*>(samples), const_cast<double*>(samples)};
    return Write(&s, path);
}

const WriterCase writer_cases[] = {
    {"pcm16 mono", write_mono<sigkit::write_pcm16_mono>, false},
    {"pcm16 stereo", write_stereo<sigkit::write_pcm16_stereo>, true},
    {"pcm8 mono", write_mono<sigkit::write_pcm8_mono>, false},
    {"pcm8 stereo", write_stereo<sigkit::write_pcm8_stereo>, true},
    {"mu-law", write_mono<sigkit::write_mulaw_mono>, false},
    {"A-law", write_mono<sigkit::write_alaw_mono>, false},
    {"IMA ADPCM", write_mono<sigkit::write_ima_adpcm_mono>, false},
};

TEST(WriteFailure, FullDiskAndMissingDirectoryAreReported) {
    std::vector<double> x = test_support::ramp(1010);
    TempDir dir;
    for (const WriterCase& w : writer_cases) {
        // With no samples the header alone fits every buffer, so the full
        // disk shows only when the file is closed.
        for (int32_t count : {0, 1010}) {
            SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(count) + " samples");
            EXPECT_EQ(w.write(8000, count, x.data(), "/dev/full"), Status::write_failed);
            EXPECT_EQ(w.write(8000, count, x.data(), dir.file("no/such/dir.wav").c_str()), Status::open_failed);
            EXPECT_EQ(w.write(8000, count, x.data(), dir.path().c_str()), Status::open_failed);
        }
    }
}

TEST(Write, NonFiniteAndHugeSamplesGiveTheCodesOfTheRangeLimits) {
    // The conversion rule clamps above the range to the top code and below
    // it, and NaN, to code 0; -0.0 is 0.0. So each of these signals must be
    // written exactly as its in-range twin, by every encoder. 1010 samples
    // make two IMA ADPCM blocks.
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = {std::nan(""), inf, -inf, 1e300, -1e300, -0.0, -std::nan("")};
    const double twin[] = {-1.0, 1.0, -1.0, 1.0, -1.0, 0.0, -1.0};
    std::vector<double> x(1010), y(1010);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Runs of one value, so the ADPCM predictor settles on each.
        x[i] = special[(i / 37) % 7];
        y[i] = twin[(i / 37) % 7];
    }
    TempDir dir;
    for (const WriterCase& w : writer_cases) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(w.write(8000, 1010, x.data(), dir.file("special.wav").c_str()), Status::ok);
        ASSERT_EQ(w.write(8000, 1010, y.data(), dir.file("twin.wav").c_str()), Status::ok);
        EXPECT_EQ(read_file(dir.file("special.wav")), read_file(dir.file("twin.wav")));
    }
}

TEST(WriteFailure, InvalidOrOversizedRecordsLeaveAnExistingFileAlone) {
    // The checks come before any sample is read, so one-element arrays do
    // for the oversized counts.
    TempDir dir;
    const std::string path = dir.file("keep.wav");
    const Bytes original = {1, 2, 3};
    const int32_t max = std::numeric_limits<int32_t>::max();
    double one = 0.0;
    for (const WriterCase& w : writer_cases) {
        SCOPED_TRACE(w.name);
        write_file(path, original);
        EXPECT_EQ(w.write(8000, -1, &one, path.c_str()), Status::invalid_signal);
        EXPECT_EQ(w.write(8000, 1, nullptr, path.c_str()), Status::invalid_signal);
        EXPECT_EQ(read_file(path), original);
    }
    struct Case {
        const char* what;
        std::function<Status()> write;
    };
    const Case cases[] = {
        {"pcm16 mono, data past 2 GiB", [&] { return write_mono<sigkit::write_pcm16_mono>(8000, max, &one, path.c_str()); }},
        {"pcm16 stereo, data past 2 GiB", [&] { return write_stereo<sigkit::write_pcm16_stereo>(8000, max / 4, &one, path.c_str()); }},
        {"pcm16 mono, byte rate past 32 bits", [&] { return write_mono<sigkit::write_pcm16_mono>(max, 1, &one, path.c_str()); }},
        {"pcm16 stereo, byte rate past 32 bits", [&] { return write_stereo<sigkit::write_pcm16_stereo>(max, 1, &one, path.c_str()); }},
        {"pcm8 mono, RIFF size 36 + n", [&] { return write_mono<sigkit::write_pcm8_mono>(8000, max - 35, &one, path.c_str()); }},
        {"pcm8 stereo, data 2 n", [&] { return write_stereo<sigkit::write_pcm8_stereo>(8000, max / 2, &one, path.c_str()); }},
        {"pcm8 mono, byte rate", [&] { return write_mono<sigkit::write_pcm8_mono>(max, 1, &one, path.c_str()); }},
        {"mu-law, RIFF size n + 50", [&] { return write_mono<sigkit::write_mulaw_mono>(8000, max - 49, &one, path.c_str()); }},
        {"A-law, RIFF size n + 50", [&] { return write_mono<sigkit::write_alaw_mono>(8000, max, &one, path.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, original);
        EXPECT_EQ(c.write(), Status::too_large);
        EXPECT_EQ(read_file(path), original);
    }
    EXPECT_EQ(sigkit::write_pcm16_mono(nullptr, path.c_str()), Status::invalid_signal);
    EXPECT_EQ(sigkit::write_pcm16_stereo(nullptr, path.c_str()), Status::invalid_signal);
    EXPECT_EQ(sigkit::write_mulaw_mono(nullptr, path.c_str()), Status::invalid_signal);
    EXPECT_EQ(sigkit::write_alaw_mono(nullptr, path.c_str()), Status::invalid_signal);
    EXPECT_EQ(sigkit::write_ima_adpcm_mono(nullptr, path.c_str()), Status::invalid_signal);
    EXPECT_EQ(sigkit::write_pcm8_mono(nullptr, path.c_str()), Status::invalid_signal);
    EXPECT_EQ(sigkit::write_pcm8_stereo(nullptr, path.c_str()), Status::invalid_signal);
    EXPECT_EQ(read_file(path), original);
}

TEST(WavStatusMessage, EveryStatusHasItsOwnMessage) {
    std::set<std::string> seen;
    for (int v = static_cast<int>(Status::ok); v <= static_cast<int>(Status::invalid_argument); ++v) {
        const std::string message = sigkit::status_message(static_cast<Status>(v));
        SCOPED_TRACE(v);
        EXPECT_FALSE(message.empty());
        EXPECT_NE(message, "unknown status");
        EXPECT_TRUE(seen.insert(message).second) << "duplicate message: " << message;
    }
    EXPECT_STREQ(sigkit::status_message(static_cast<Status>(999)), "unknown status");
}

}  // namespace
