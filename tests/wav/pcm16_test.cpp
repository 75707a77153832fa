#include "sigkit/wav/pcm16.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "sigkit/core/signal_holder.hpp"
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

// The 44-byte header of a mono 16-bit file at 8000 Hz with `data_size`
// bytes of data.
Bytes mono16_header(int data_size) {
    const int riff = 36 + data_size;
    return bytes_of({0x52, 0x49, 0x46, 0x46, riff & 0xFF, (riff >> 8) & 0xFF, 0, 0,
                     0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0, 0, 0, 1, 0, 1, 0,
                     0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,
                     0x64, 0x61, 0x74, 0x61, data_size & 0xFF, (data_size >> 8) & 0xFF, 0, 0});
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Pcm16Mono, OneSilentSampleGivesTheExact46Bytes) {
    TempDir dir;
    double sample = 0.0;
    MonoSignal signal{8000, 16, 1, &sample};
    ASSERT_EQ(sigkit::write_pcm16_mono(&signal, dir.file("a.wav").c_str()), Status::ok);
    EXPECT_EQ(read_file(dir.file("a.wav")), concat(mono16_header(2), bytes_of({0, 0})));
}

TEST(Pcm16Stereo, OneFrameGivesTheExact48Bytes) {
    TempDir dir;
    double left = 1.0, right = -1.0;
    StereoSignal signal{8000, 16, 1, &left, &right};
    ASSERT_EQ(sigkit::write_pcm16_stereo(&signal, dir.file("s.wav").c_str()), Status::ok);
    const Bytes expected = bytes_of({0x52, 0x49, 0x46, 0x46, 0x28, 0, 0, 0, 0x57, 0x41, 0x56, 0x45,
                                     0x66, 0x6D, 0x74, 0x20, 0x10, 0, 0, 0, 1, 0, 2, 0,
                                     0x40, 0x1F, 0, 0, 0x00, 0x7D, 0, 0, 4, 0, 16, 0,
                                     0x64, 0x61, 0x74, 0x61, 4, 0, 0, 0, 0xFF, 0x7F, 0x00, 0x80});
    EXPECT_EQ(read_file(dir.file("s.wav")), expected);

    StereoSignal back;
    ASSERT_EQ(sigkit::read_pcm16_stereo(&back, dir.file("s.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 1);
    EXPECT_EQ(back.sample_rate, 8000);
    EXPECT_EQ(back.bits_per_sample, 16);
    EXPECT_EQ(back.left[0], 32767.0 / 32768.0);
    EXPECT_EQ(back.right[0], -1.0);
    std::free(back.left);
    std::free(back.right);
}

TEST(Pcm16Mono, SamplesAreWrittenLittleEndianAndReadBackOnTheGrid) {
    TempDir dir;
    double samples[] = {0.5, -0.5, 1.0, -1.0, 0.25};
    MonoSignal signal{44100, 16, 5, samples};
    ASSERT_EQ(sigkit::write_pcm16_mono(&signal, dir.file("m.wav").c_str()), Status::ok);
    const Bytes file = read_file(dir.file("m.wav"));
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()),
              bytes_of({0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x20}));

    MonoSignal back;
    ASSERT_EQ(sigkit::read_pcm16_mono(&back, dir.file("m.wav").c_str()), Status::ok);
    EXPECT_EQ(back.sample_rate, 44100);
    EXPECT_EQ(back.bits_per_sample, 16);
    ASSERT_EQ(back.sample_count, 5);
    const double expected[] = {0.5, -0.5, 32767.0 / 32768.0, -1.0, 0.25};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back.samples[i], expected[i]) << i;
    std::free(back.samples);
}

TEST(Pcm16Mono, EmptySignalIsTheHeaderAlone) {
    TempDir dir;
    MonoSignal signal{8000, 16, 0, nullptr};
    ASSERT_EQ(sigkit::write_pcm16_mono(&signal, dir.file("e.wav").c_str()), Status::ok);
    EXPECT_EQ(read_file(dir.file("e.wav")), mono16_header(0));

    MonoSignal back;
    ASSERT_EQ(sigkit::read_pcm16_mono(&back, dir.file("e.wav").c_str()), Status::ok);
    EXPECT_EQ(back.sample_count, 0);
    std::free(back.samples);
}

TEST(Pcm16Mono, OddDataSizeLeavesTheLastByteUnread) {
    // data size 5: two whole samples, then one byte that is never read.
    TempDir dir;
    write_file(dir.file("odd.wav"), concat(mono16_header(5), bytes_of({0x00, 0x40, 0x00, 0xC0, 0x7F})));
    MonoSignal back;
    ASSERT_EQ(sigkit::read_pcm16_mono(&back, dir.file("odd.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 2);
    EXPECT_EQ(back.samples[0], 0.5);
    EXPECT_EQ(back.samples[1], -0.5);
    std::free(back.samples);
}

TEST(Pcm16Stereo, IncompleteLastFrameIsDropped) {
    // data size 6: one frame and half of another.
    TempDir dir;
    Bytes header = mono16_header(6);
    header[22] = 2;  // two channels
    header[32] = 4;  // of four bytes a frame
    write_file(dir.file("f.wav"), concat(header, bytes_of({0x00, 0x40, 0x00, 0xC0, 0x00, 0x20})));
    StereoSignal back;
    ASSERT_EQ(sigkit::read_pcm16_stereo(&back, dir.file("f.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 1);
    EXPECT_EQ(back.left[0], 0.5);
    EXPECT_EQ(back.right[0], -0.5);
    std::free(back.left);
    std::free(back.right);
}

TEST(Pcm16Mono, MonoReaderOnAStereoFileYieldsInterleavedSamples) {
    TempDir dir;
    double left[] = {0.5, 0.25}, right[] = {-0.5, -0.25};
    StereoSignal stereo{22050, 16, 2, left, right};
    ASSERT_EQ(sigkit::write_pcm16_stereo(&stereo, dir.file("st.wav").c_str()), Status::ok);
    MonoSignal back;
    // The samples come as before; the status says they are not mono.
    ASSERT_EQ(sigkit::read_pcm16_mono(&back, dir.file("st.wav").c_str()), Status::format_mismatch);
    EXPECT_EQ(back.sample_rate, 22050);
    ASSERT_EQ(back.sample_count, 4);
    const double expected[] = {0.5, -0.5, 0.25, -0.25};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.samples[i], expected[i]) << i;
    std::free(back.samples);
}

TEST(Pcm16Mono, HeaderFieldsComeFromBitsPerSampleAsGiven) {
    // The record says 8 bits: the header follows it, the data stay 16-bit,
    // and a reader stores the width as found, saying that it is not its own.
    TempDir dir;
    double samples[] = {0.5};
    MonoSignal signal{8000, 8, 1, samples};
    ASSERT_EQ(sigkit::write_pcm16_mono(&signal, dir.file("b.wav").c_str()), Status::ok);
    const Bytes file = read_file(dir.file("b.wav"));
    ASSERT_EQ(file.size(), 46u);
    EXPECT_EQ(file[28] | file[29] << 8, 8000);  // nAvgBytesPerSec = 8000 * 8 / 8
    EXPECT_EQ(file[32], 1);                     // nBlockAlign = 8 / 8
    EXPECT_EQ(file[34], 8);                     // wBitsPerSample
    MonoSignal back;
    ASSERT_EQ(sigkit::read_pcm16_mono(&back, dir.file("b.wav").c_str()), Status::format_mismatch);
    EXPECT_EQ(back.bits_per_sample, 8);
    EXPECT_EQ(back.samples[0], 0.5);
    std::free(back.samples);
}

TEST(Pcm16Mono, BitsFieldsOfNoPcmWidthAreReadAtSixteenBitsAsAMismatch) {
    // wBitsPerSample 0xFFF0, 40 or 0: PCM that no reader decodes, as our
    // writers write it for a record with such a bits_per_sample. It was
    // always read as 16-bit data; it still is, with format_mismatch. 12 bits
    // take two bytes a sample: 16-bit data, ok.
    struct Case {
        int low, high;
        Status status;
    };
    const Case cases[] = {{0xF0, 0xFF, Status::format_mismatch},
                          {40, 0, Status::format_mismatch},
                          {0, 0, Status::format_mismatch},
                          {12, 0, Status::ok}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low + 256 * c.high);
        Bytes file = concat(mono16_header(2), bytes_of({0x00, 0x40}));
        file[34] = static_cast<unsigned char>(c.low);
        file[35] = static_cast<unsigned char>(c.high);
        write_file(dir.file("n.wav"), file);
        sigkit::SignalHolder<MonoSignal> back;
        ASSERT_EQ(sigkit::read_pcm16_mono(back.get(), dir.file("n.wav").c_str()), c.status);
        const int stored = c.low + 256 * c.high;
        EXPECT_EQ(back->bits_per_sample, stored >= 0x8000 ? stored - 0x10000 : stored);  // the field as found
        ASSERT_EQ(back->sample_count, 1);
        EXPECT_EQ(back->samples[0], 0.5);
    }
    // A record of bits_per_sample 0 (a zeroed record) reads back the same way.
    double half = 0.5;
    const MonoSignal zeroed{8000, 0, 1, &half};
    ASSERT_EQ(sigkit::write_pcm16_mono(&zeroed, dir.file("zero.wav").c_str()), Status::ok);
    sigkit::SignalHolder<MonoSignal> back;
    EXPECT_EQ(sigkit::read_pcm16_mono(back.get(), dir.file("zero.wav").c_str()), Status::format_mismatch);
    ASSERT_EQ(back->sample_count, 1);
    EXPECT_EQ(back->samples[0], 0.5);
}

TEST(Pcm16Mono, LongSignalRoundTripsThroughTheWriterBuffer) {
    // More than one buffer's worth of samples, every 16-bit value once.
    TempDir dir;
    const int32_t count = 65536 * 3;
    double* samples = static_cast<double*>(std::calloc(count, sizeof(double)));
    for (int32_t i = 0; i < count; ++i) samples[i] = static_cast<double>((i % 65536) - 32768) / 32768.0;
    MonoSignal signal{48000, 16, count, samples};
    ASSERT_EQ(sigkit::write_pcm16_mono(&signal, dir.file("l.wav").c_str()), Status::ok);
    MonoSignal back;
    ASSERT_EQ(sigkit::read_pcm16_mono(&back, dir.file("l.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, count);
    for (int32_t i = 0; i < count; ++i) ASSERT_EQ(back.samples[i], samples[i]) << i;
    std::free(samples);
    std::free(back.samples);
}

}  // namespace
