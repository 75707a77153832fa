// What the 16-bit writers report when they cannot do their job, and the
// messages that go with every status.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "sigkit/wav/pcm16.hpp"
#include "tests/support/files.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::WavStatus;
using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(WriteFailure, FullDiskAndMissingDirectoryAreReported) {
    double samples[] = {0.1, 0.2};
    MonoSignal mono{8000, 16, 2, samples};
    StereoSignal stereo{8000, 16, 2, samples, samples};
    EXPECT_EQ(sigkit::write_pcm16_mono(&mono, "/dev/full"), WavStatus::write_failed);
    EXPECT_EQ(sigkit::write_pcm16_stereo(&stereo, "/dev/full"), WavStatus::write_failed);

    TempDir dir;
    const std::string missing = dir.file("no/such/dir.wav");
    EXPECT_EQ(sigkit::write_pcm16_mono(&mono, missing.c_str()), WavStatus::open_failed);
    EXPECT_EQ(sigkit::write_pcm16_stereo(&stereo, missing.c_str()), WavStatus::open_failed);
    EXPECT_EQ(sigkit::write_pcm16_mono(&mono, dir.path().c_str()), WavStatus::open_failed);
}

TEST(WriteFailure, InvalidOrOversizedRecordsLeaveAnExistingFileAlone) {
    double one = 0.0;
    const int32_t max = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* what;
        MonoSignal mono;
        StereoSignal stereo;
        WavStatus expected;
    };
    const Case cases[] = {
        {"negative count", {8000, 16, -1, &one}, {8000, 16, -1, &one, &one}, WavStatus::invalid_signal},
        {"missing array", {8000, 16, 1, nullptr}, {8000, 16, 1, &one, nullptr}, WavStatus::invalid_signal},
        // The data would not fit a 2 GiB RIFF file; nothing is read from the
        // (one-element) arrays because the check comes first.
        {"data past 2 GiB", {8000, 16, max, &one}, {8000, 16, max / 4, &one, &one}, WavStatus::too_large},
        {"byte rate past 32 bits", {max, 16, 1, &one}, {max, 16, 1, &one, &one}, WavStatus::too_large},
    };
    TempDir dir;
    const std::string path = dir.file("keep.wav");
    const Bytes original = {1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, original);
        EXPECT_EQ(sigkit::write_pcm16_mono(&c.mono, path.c_str()), c.expected);
        EXPECT_EQ(sigkit::write_pcm16_stereo(&c.stereo, path.c_str()), c.expected);
        EXPECT_EQ(read_file(path), original);
    }
    EXPECT_EQ(sigkit::write_pcm16_mono(nullptr, path.c_str()), WavStatus::invalid_signal);
}

TEST(WavStatusMessage, EveryStatusHasItsOwnMessage) {
    std::set<std::string> seen;
    for (int v = static_cast<int>(WavStatus::ok); v <= static_cast<int>(WavStatus::write_failed); ++v) {
        const std::string message = sigkit::wav_status_message(static_cast<WavStatus>(v));
        SCOPED_TRACE(v);
        EXPECT_FALSE(message.empty());
        EXPECT_NE(message, "unknown status");
        EXPECT_TRUE(seen.insert(message).second) << "duplicate message: " << message;
    }
    EXPECT_STREQ(sigkit::wav_status_message(static_cast<WavStatus>(999)), "unknown status");
}

}  // namespace
