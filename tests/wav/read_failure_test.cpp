// What the 16-bit readers do with files they cannot take whole: the status
// they return and the record they leave.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sigkit/wav/pcm16.hpp"
#include "tests/support/files.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::WavStatus;
using test_support::Bytes;
using test_support::TempDir;
using test_support::write_file;

// A valid mono file at 8000 Hz holding the samples 0.5, -0.5, 0.25, -0.25.
Bytes valid_file() {
    Bytes f = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
               1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0,
               0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0};
    return f;
}

void set_data_size(Bytes* f, uint32_t size) {
    for (int i = 0; i < 4; ++i) (*f)[40 + i] = static_cast<unsigned char>(size >> (8 * i));
}

// A record holding garbage, to show that a reader overwrites every field.
MonoSignal garbage_mono() {
    static double dummy;
    return MonoSignal{-7, -7, -7, &dummy};
}

void expect_empty(const MonoSignal& s) {
    EXPECT_EQ(s.sample_rate, 0);
    EXPECT_EQ(s.bits_per_sample, 0);
    EXPECT_EQ(s.sample_count, 0);
    EXPECT_EQ(s.samples, nullptr);
}

TEST(ReadFailure, MissingFileAndDirectoryLeaveAnEmptyRecord) {
    TempDir dir;
    MonoSignal mono = garbage_mono();
    EXPECT_EQ(sigkit::read_pcm16_mono(&mono, dir.file("absent.wav").c_str()), WavStatus::open_failed);
    expect_empty(mono);

    mono = garbage_mono();
    EXPECT_EQ(sigkit::read_pcm16_mono(&mono, dir.path().c_str()), WavStatus::read_failed);
    expect_empty(mono);

    StereoSignal stereo{-1, -1, -1, nullptr, nullptr};
    EXPECT_EQ(sigkit::read_pcm16_stereo(&stereo, dir.file("absent.wav").c_str()), WavStatus::open_failed);
    EXPECT_EQ(stereo.sample_count, 0);
    EXPECT_EQ(stereo.left, nullptr);
    EXPECT_EQ(stereo.right, nullptr);
}

TEST(ReadFailure, EveryHeaderPrefixIsReportedAndLeavesAnEmptyRecord) {
    TempDir dir;
    const Bytes full = valid_file();
    for (std::size_t size = 0; size < 44; ++size) {
        SCOPED_TRACE(size);
        write_file(dir.file("cut.wav"), Bytes(full.begin(), full.begin() + static_cast<long>(size)));
        MonoSignal mono = garbage_mono();
        EXPECT_EQ(sigkit::read_pcm16_mono(&mono, dir.file("cut.wav").c_str()), WavStatus::header_truncated);
        expect_empty(mono);
    }
}

TEST(ReadFailure, ChunkIdsOutOfPlaceAreRejected) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes rifx = valid_file();
    rifx[3] = 'X';  // big-endian RIFX container
    Bytes avi = valid_file();
    avi[8] = 'A', avi[9] = 'V', avi[10] = 'I', avi[11] = ' ';  // another RIFF form
    // An 18-byte "fmt " chunk (with cbSize) moves "data" two bytes on.
    Bytes long_fmt = valid_file();
    long_fmt[16] = 18;
    long_fmt.insert(long_fmt.begin() + 36, {0, 0});
    // A "LIST" chunk between "fmt " and "data".
    Bytes list = valid_file();
    list.insert(list.begin() + 36, {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
    Bytes text(60, 'x');
    const Case cases[] = {{"RIFX", rifx}, {"AVI form", avi}, {"fmt chunk of 18 bytes", long_fmt},
                          {"LIST chunk before data", list}, {"not a WAV file", text}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("x.wav"), c.file);
        MonoSignal mono = garbage_mono();
        EXPECT_EQ(sigkit::read_pcm16_mono(&mono, dir.file("x.wav").c_str()), WavStatus::unexpected_layout);
        expect_empty(mono);
    }
}

TEST(ReadFailure, ShortDataKeepsTheCompleteSamplesPresent) {
    struct Case {
        const char* what;
        uint32_t data_size;
        std::size_t bytes_present;
        int32_t expected_count;
    };
    const Case cases[] = {
        {"ten samples claimed, three and a half present", 20, 7, 3},
        {"size 2^31, read as negative by a signed reader", 0x80000000u, 8, 4},
        {"size 2^32 - 1", 0xFFFFFFFFu, 8, 4},
        {"size 2^31 - 1", 0x7FFFFFFFu, 1, 0},
        {"one sample claimed, none present", 2, 0, 0},
    };
    TempDir dir;
    const double expected[] = {0.5, -0.5, 0.25, -0.25};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = valid_file();
        set_data_size(&file, c.data_size);
        file.resize(44 + c.bytes_present);
        write_file(dir.file("short.wav"), file);
        MonoSignal mono = garbage_mono();
        EXPECT_EQ(sigkit::read_pcm16_mono(&mono, dir.file("short.wav").c_str()), WavStatus::data_truncated);
        EXPECT_EQ(mono.sample_rate, 8000);
        EXPECT_EQ(mono.bits_per_sample, 16);
        ASSERT_EQ(mono.sample_count, c.expected_count);
        for (int32_t i = 0; i < mono.sample_count; ++i) EXPECT_EQ(mono.samples[i], expected[i]);
        std::free(mono.samples);
    }
}

TEST(ReadFailure, ShortStereoDataKeepsTheCompleteFrames) {
    TempDir dir;
    Bytes file = valid_file();
    set_data_size(&file, 0x80000000u);
    file.resize(44 + 6);  // one frame and half of the next
    write_file(dir.file("short.wav"), file);
    StereoSignal stereo;
    EXPECT_EQ(sigkit::read_pcm16_stereo(&stereo, dir.file("short.wav").c_str()), WavStatus::data_truncated);
    ASSERT_EQ(stereo.sample_count, 1);
    EXPECT_EQ(stereo.left[0], 0.5);
    EXPECT_EQ(stereo.right[0], -0.5);
    std::free(stereo.left);
    std::free(stereo.right);
}

TEST(ReadFailure, BytesAfterTheDeclaredDataAreIgnored) {
    TempDir dir;
    Bytes file = valid_file();
    set_data_size(&file, 4);
    write_file(dir.file("long.wav"), file);
    MonoSignal mono;
    EXPECT_EQ(sigkit::read_pcm16_mono(&mono, dir.file("long.wav").c_str()), WavStatus::ok);
    EXPECT_EQ(mono.sample_count, 2);
    std::free(mono.samples);
}

}  // namespace
