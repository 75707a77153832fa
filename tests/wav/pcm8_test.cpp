#include "sigkit/wav/pcm8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tests/support/files.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::Status;
using test_support::Bytes;
using test_support::bytes_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The 44-byte header of an 8-bit file at 8000 Hz with bits_per_sample 8.
Bytes pcm8_header(int channels, int data_size) {
    const int riff = 36 + data_size;
    const int byte_rate = 8000 * channels;
    return bytes_of({'R', 'I', 'F', 'F', riff & 0xFF, riff >> 8, 0, 0, 'W', 'A', 'V', 'E',
                     'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, channels, 0, 0x40, 0x1F, 0, 0,
                     byte_rate & 0xFF, byte_rate >> 8, 0, 0, channels, 0, 8, 0,
                     'd', 'a', 't', 'a', data_size & 0xFF, data_size >> 8, 0, 0});
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Pcm8Mono, ThreeSamplesGiveTheExact48BytesWithThePadByte) {
    TempDir dir;
    double samples[] = {-1.0, 0.0, 1.0};
    MonoSignal signal{8000, 8, 3, samples};
    ASSERT_EQ(sigkit::write_pcm8_mono(&signal, dir.file("m.wav").c_str()), Status::ok);
    // RIFF size 36 + 3: the pad byte after the data is counted nowhere.
    const Bytes expected = bytes_of({0x52, 0x49, 0x46, 0x46, 0x27, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                                     0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                     0x40, 0x1F, 0x00, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00,
                                     0x64, 0x61, 0x74, 0x61, 0x03, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x00});
    EXPECT_EQ(read_file(dir.file("m.wav")), expected);

    MonoSignal back;
    ASSERT_EQ(sigkit::read_pcm8_mono(&back, dir.file("m.wav").c_str()), Status::ok);
    EXPECT_EQ(back.sample_rate, 8000);
    EXPECT_EQ(back.bits_per_sample, 8);
    ASSERT_EQ(back.sample_count, 3);
    EXPECT_EQ(back.samples[0], -1.0);
    EXPECT_EQ(back.samples[1], 0.0);
    EXPECT_EQ(back.samples[2], 127.0 / 128.0);
    std::free(back.samples);
}

TEST(Pcm8Stereo, TwoFramesGiveTheExact48BytesWithoutPad) {
    TempDir dir;
    double left[] = {-1.0, 0.5}, right[] = {1.0, -0.5};
    StereoSignal signal{8000, 8, 2, left, right};
    ASSERT_EQ(sigkit::write_pcm8_stereo(&signal, dir.file("s.wav").c_str()), Status::ok);
    EXPECT_EQ(read_file(dir.file("s.wav")), concat(pcm8_header(2, 4), bytes_of({0x00, 0xFF, 0xC0, 0x40})));

    StereoSignal back;
    ASSERT_EQ(sigkit::read_pcm8_stereo(&back, dir.file("s.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 2);
    EXPECT_EQ(back.bits_per_sample, 8);
    EXPECT_EQ(back.left[0], -1.0);
    EXPECT_EQ(back.right[0], 127.0 / 128.0);
    EXPECT_EQ(back.left[1], 0.5);
    EXPECT_EQ(back.right[1], -0.5);
    std::free(back.left);
    std::free(back.right);
}

TEST(Pcm8Mono, PadByteFollowsOddCountsOnly) {
    TempDir dir;
    double samples[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    for (int32_t n = 0; n <= 5; ++n) {
        SCOPED_TRACE(n);
        MonoSignal signal{8000, 8, n, n ? samples : nullptr};
        ASSERT_EQ(sigkit::write_pcm8_mono(&signal, dir.file("p.wav").c_str()), Status::ok);
        Bytes expected = concat(pcm8_header(1, n), Bytes(static_cast<std::size_t>(n), 0x80));
        if (n % 2) expected.push_back(0);
        EXPECT_EQ(read_file(dir.file("p.wav")), expected);

        MonoSignal back;
        ASSERT_EQ(sigkit::read_pcm8_mono(&back, dir.file("p.wav").c_str()), Status::ok);
        EXPECT_EQ(back.sample_count, n);  // the pad byte is not a sample
        std::free(back.samples);
    }
}

TEST(Pcm8Mono, QuantisationAtAndBeyondTheLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int byte;
    };
    const Case cases[] = {{-1.0, 0},          {0.0, 128},          {1.0, 255},  {2.0, 255}, {inf, 255},
                          {-2.0, 0},          {-inf, 0},           {std::nan(""), 0},
                          {-1.0 + 1.0 / 256, 1},  // v = 0.5: halves go up
                          {127.0 / 128.0, 255},   {-0.5, 64},  {0.5, 192}};
    double samples[sizeof cases / sizeof cases[0]];
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) samples[i] = cases[i].x;
    MonoSignal signal{8000, 8, static_cast<int32_t>(sizeof cases / sizeof cases[0]), samples};
    TempDir dir;
    ASSERT_EQ(sigkit::write_pcm8_mono(&signal, dir.file("q.wav").c_str()), Status::ok);
    const Bytes file = read_file(dir.file("q.wav"));
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(cases[i].x);
        EXPECT_EQ(file[44 + i], cases[i].byte);
    }
}

TEST(Pcm8Mono, EveryByteReadsBackAndWritesBackUnchanged) {
    TempDir dir;
    Bytes data(256);
    for (int u = 0; u < 256; ++u) data[u] = static_cast<unsigned char>(u);
    write_file(dir.file("all.wav"), concat(pcm8_header(1, 256), data));
    MonoSignal back;
    ASSERT_EQ(sigkit::read_pcm8_mono(&back, dir.file("all.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 256);
    for (int u = 0; u < 256; ++u) EXPECT_EQ(back.samples[u], (u - 128) / 128.0) << u;
    ASSERT_EQ(sigkit::write_pcm8_mono(&back, dir.file("again.wav").c_str()), Status::ok);
    EXPECT_EQ(read_file(dir.file("again.wav")), read_file(dir.file("all.wav")));
    std::free(back.samples);
}

TEST(Pcm8Stereo, OddDataSizeDropsTheIncompleteFrame) {
    TempDir dir;
    write_file(dir.file("odd.wav"), concat(pcm8_header(2, 5), bytes_of({0x00, 0xFF, 0xC0, 0x40, 0x11})));
    StereoSignal back;
    ASSERT_EQ(sigkit::read_pcm8_stereo(&back, dir.file("odd.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 2);
    EXPECT_EQ(back.left[1], 0.5);
    EXPECT_EQ(back.right[1], -0.5);
    std::free(back.left);
    std::free(back.right);
}

TEST(Pcm8Mono, MonoReaderOnAStereoFileYieldsInterleavedSamples) {
    TempDir dir;
    double left[] = {-1.0, 0.5}, right[] = {0.25, -0.5};
    StereoSignal stereo{11025, 8, 2, left, right};
    ASSERT_EQ(sigkit::write_pcm8_stereo(&stereo, dir.file("st.wav").c_str()), Status::ok);
    MonoSignal back;
    // The samples come as before; the status says they are not mono.
    ASSERT_EQ(sigkit::read_pcm8_mono(&back, dir.file("st.wav").c_str()), Status::format_mismatch);
    EXPECT_EQ(back.sample_rate, 11025);
    ASSERT_EQ(back.sample_count, 4);
    const double expected[] = {-1.0, 0.25, 0.5, -0.5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.samples[i], expected[i]) << i;
    std::free(back.samples);
}

TEST(Pcm8Mono, HeaderFollowsBitsPerSampleAndTheReaderKeepsTheFileWidth) {
    // A record that says 16 bits: nBlockAlign 2 and wBitsPerSample 16 over
    // one-byte samples, and the reader stores 16 as found, saying that the
    // file's width is not its own.
    TempDir dir;
    double samples[] = {0.5, -0.5};
    MonoSignal signal{8000, 16, 2, samples};
    ASSERT_EQ(sigkit::write_pcm8_mono(&signal, dir.file("w.wav").c_str()), Status::ok);
    const Bytes file = read_file(dir.file("w.wav"));
    ASSERT_EQ(file.size(), 46u);
    EXPECT_EQ(file[28] | file[29] << 8, 16000);  // nAvgBytesPerSec
    EXPECT_EQ(file[32], 2);                      // nBlockAlign
    EXPECT_EQ(file[34], 16);                     // wBitsPerSample
    EXPECT_EQ(file[44], 0xC0);
    EXPECT_EQ(file[45], 0x40);
    MonoSignal back;
    ASSERT_EQ(sigkit::read_pcm8_mono(&back, dir.file("w.wav").c_str()), Status::format_mismatch);
    EXPECT_EQ(back.bits_per_sample, 16);
    ASSERT_EQ(back.sample_count, 2);
    EXPECT_EQ(back.samples[0], 0.5);
    std::free(back.samples);
}

}  // namespace
