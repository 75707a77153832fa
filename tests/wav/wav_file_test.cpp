// read_wav, write_wav and probe_wav: the exact bytes write_wav lays out, the
// exact values of every encoding both ways, the RF64 switch, the checks
// made before a file is touched, a write that fails halfway, and the record
// helpers.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <csignal>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "sigkit/wav/internal/seam.hpp"
#include "sigkit/wav/wav.hpp"
#include "tests/support/files.hpp"
#include "tests/support/signals.hpp"
#include "tests/support/wav_bytes.hpp"

namespace {

using sigkit::MultiSignal;
using sigkit::SampleEncoding;
using sigkit::Status;
using test_support::Bytes;
using test_support::bytes_of;
using test_support::chunk;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(WriteWav, SixteenBitMonoIsTheseExactBytes) {
    TempDir dir;
    double x[] = {0.5, -1.0, 1.0};
    const MultiSignal s{8000, 16, 1, 3, x};
    ASSERT_EQ(sigkit::write_wav(&s, dir.file("m.wav").c_str(), SampleEncoding::pcm_s16), Status::ok);
    Bytes expected = bytes_of({'R', 'I', 'F', 'F', 78, 0, 0, 0, 'W', 'A', 'V', 'E', 'J', 'U', 'N', 'K', 28, 0, 0, 0});
    expected.resize(expected.size() + 28, 0);
    expected = test_support::concat(
        expected, bytes_of({'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,
                            'd', 'a', 't', 'a', 6, 0, 0, 0, 0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F}));
    EXPECT_EQ(read_file(dir.file("m.wav")), expected);
}

TEST(WriteWav, FmtFactAndPadForEachKindOfEncoding) {
    // The chunks after the reserved JUNK chunk, built from the format rules.
    TempDir dir;
    struct Case {
        const char* what;
        SampleEncoding encoding;
        int32_t channels;
        std::vector<double> samples;
        Bytes fmt;
        bool fact;
        Bytes data;
    };
    const float tenth = 0.1f;
    uint32_t tenth_bits;
    std::memcpy(&tenth_bits, &tenth, 4);
    Bytes float_data;
    test_support::put_le(&float_data, tenth_bits, 4);
    test_support::put_le(&float_data, 0xC0000000u, 4);  // -2.0f
    const Case cases[] = {
        {"float32 stereo: EXTENSIBLE, front left and right", SampleEncoding::float32, 2, {0.1, -2.0},
         test_support::fmt_extensible(3, 2, 8000, 32, 32, 3), true, float_data},
        {"mu-law mono: 18 bytes, cbSize 0, odd data padded", SampleEncoding::mulaw, 1, {0.0, 1.0, -1.0},
         test_support::fmt_contents(7, 1, 8000, 8, 1, 0), true, bytes_of({0xFF, 0x80, 0x00})},
        {"8-bit in three channels: EXTENSIBLE, no speakers", SampleEncoding::pcm_u8, 3, {-1.0, 0.0, 1.0},
         test_support::fmt_extensible(1, 3, 8000, 8, 8, 0), false, bytes_of({0x00, 0x80, 0xFF})},
        {"24-bit mono: EXTENSIBLE, front centre", SampleEncoding::pcm_s24, 1, {-1.0},
         test_support::fmt_extensible(1, 1, 8000, 24, 24, 4), false, bytes_of({0x00, 0x00, 0x80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> x = c.samples;
        const MultiSignal s{8000, 0, c.channels, static_cast<int64_t>(x.size()) / c.channels, x.data()};
        ASSERT_EQ(sigkit::write_wav(&s, dir.file("f.wav").c_str(), c.encoding), Status::ok);
        std::vector<Bytes> chunks = {chunk("JUNK", Bytes(28, 0)), chunk("fmt ", c.fmt)};
        if (c.fact) {
            Bytes count;
            test_support::put_le(&count, static_cast<uint64_t>(s.frame_count), 4);
            chunks.push_back(chunk("fact", count));
        }
        chunks.push_back(chunk("data", c.data));
        EXPECT_EQ(read_file(dir.file("f.wav")), test_support::wave_form(chunks));
    }
}

TEST(WriteWav, SampleDataAreThePerEncodingWritersDataByteForByte) {
    // Every encoding the per-encoding writers know, mono and stereo: the
    // data chunk holds the same bytes.
    TempDir dir;
    std::vector<double> x = test_support::full_range_signal();
    x.resize(3 * 505 + 17);  // IMA ADPCM: three blocks, a partial fourth dropped by both
    std::vector<double> left(x.begin(), x.begin() + 1000), right(x.rbegin(), x.rbegin() + 1000);
    std::vector<double> interleaved;
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    sigkit::MonoSignal mono{8000, 16, static_cast<int32_t>(x.size()), x.data()};
    sigkit::StereoSignal stereo{8000, 16, 1000, left.data(), right.data()};
    const MultiSignal multi_mono{8000, 16, 1, static_cast<int64_t>(x.size()), x.data()};
    const MultiSignal multi_stereo{8000, 16, 2, 1000, interleaved.data()};
    struct Case {
        const char* what;
        SampleEncoding encoding;
        bool stereo;
        Status (*write_mono)(const sigkit::MonoSignal*, const char*);
        Status (*write_stereo)(const sigkit::StereoSignal*, const char*);
        std::size_t header_size;
    };
    const Case cases[] = {
        {"pcm16 mono", SampleEncoding::pcm_s16, false, sigkit::write_pcm16_mono, nullptr, 44},
        {"pcm16 stereo", SampleEncoding::pcm_s16, true, nullptr, sigkit::write_pcm16_stereo, 44},
        {"pcm8 mono", SampleEncoding::pcm_u8, false, sigkit::write_pcm8_mono, nullptr, 44},
        {"pcm8 stereo", SampleEncoding::pcm_u8, true, nullptr, sigkit::write_pcm8_stereo, 44},
        {"mu-law", SampleEncoding::mulaw, false, sigkit::write_mulaw_mono, nullptr, 58},
        {"A-law", SampleEncoding::alaw, false, sigkit::write_alaw_mono, nullptr, 58},
        {"IMA ADPCM", SampleEncoding::ima_adpcm, false, sigkit::write_ima_adpcm_mono, nullptr, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mono.bits_per_sample = stereo.bits_per_sample = sigkit::wav_encoding_bits(c.encoding);
        ASSERT_EQ(c.stereo ? c.write_stereo(&stereo, dir.file("old.wav").c_str())
                           : c.write_mono(&mono, dir.file("old.wav").c_str()),
                  Status::ok);
        ASSERT_EQ(sigkit::write_wav(c.stereo ? &multi_stereo : &multi_mono, dir.file("new.wav").c_str(), c.encoding),
                  Status::ok);
        const Bytes old_file = read_file(dir.file("old.wav")), new_file = read_file(dir.file("new.wav"));
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, dir.file("new.wav").c_str()), Status::ok);
        const Bytes old_data(old_file.begin() + static_cast<long>(c.header_size), old_file.end());
        const Bytes new_data(new_file.begin() + info.data_offset, new_file.end());
        EXPECT_EQ(new_data, old_data);
    }
}

// Writes `x` in `encoding` and reads it back.
std::vector<double> round_trip(const std::vector<double>& x, SampleEncoding encoding) {
    TempDir dir;
    std::vector<double> copy = x;
    const MultiSignal s{44100, 0, 1, static_cast<int64_t>(x.size()), copy.data()};
    EXPECT_EQ(sigkit::write_wav(&s, dir.file("r.wav").c_str(), encoding), Status::ok);
    sigkit::SignalHolder<MultiSignal> back;
    EXPECT_EQ(sigkit::read_wav(back.get(), dir.file("r.wav").c_str()), Status::ok);
    EXPECT_EQ(back->bits_per_sample, sigkit::wav_encoding_bits(encoding));
    return std::vector<double>(back->samples, back->samples + back->frame_count);
}

TEST(WriteWav, IntegerEncodingsRoundToNearestWithHalvesUpAndClamp) {
    // The rule of sample_to_pcm16 with 2^n levels: -1 and below (NaN too)
    // give the lowest code, +1 and above the highest; a value half way
    // between two codes goes up.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        const double step = std::ldexp(1.0, 1 - bits);  // one code
        const std::vector<double> x = {-1.0, -2.0, nan, 1.0, 7.0, 0.0, -0.0, step / 2, -step / 2, 1.5 * step,
                                       step * 0.49, 0.25 + step / 2};
        const std::vector<double> expected = {-1.0, -1.0, -1.0, 1.0 - step, 1.0 - step, 0.0, 0.0, step, 0.0,
                                              2 * step, 0.0, 0.25 + step};
        const std::vector<double> back = round_trip(x, bits == 24 ? SampleEncoding::pcm_s24 : SampleEncoding::pcm_s32);
        ASSERT_EQ(back.size(), expected.size());
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(back[i], expected[i]) << i;
    }
}

TEST(WriteWav, FloatsAreStoredAsTheNearestFloatOrExactlyAndReadUnclamped) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Half the spacing of floats at FLT_MAX, 2^103: below it values round
    // to FLT_MAX, from it on to infinity.
    const double just_above_max = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 102);
    const double overflow = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
    const std::vector<double> x = {0.1, 2.0, -7.5, 1e300, -1e300, inf, -inf, nan, -0.0, just_above_max, overflow,
                                   1e-320, 1e-40};
    const std::vector<double> as_float = {static_cast<double>(0.1f), 2.0, -7.5, inf, -inf, inf, -inf, nan, -0.0,
                                          static_cast<double>(FLT_MAX), inf, 0.0, static_cast<double>(1e-40f)};
    const std::vector<double> back32 = round_trip(x, SampleEncoding::float32);
    const std::vector<double> back64 = round_trip(x, SampleEncoding::float64);
    ASSERT_EQ(back32.size(), x.size());
    ASSERT_EQ(back64.size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        SCOPED_TRACE(i);
        if (std::isnan(x[i])) {
            EXPECT_TRUE(std::isnan(back32[i]));
        } else {
            EXPECT_TRUE(same_bits(back32[i], as_float[i])) << back32[i];
        }
        EXPECT_TRUE(same_bits(back64[i], x[i])) << back64[i];
    }
}

TEST(ReadWav, IntegerCodesDecodeToCodeOverTwoToTheNMinusOne) {
    struct Case {
        int bits;
        std::vector<int64_t> codes;
    };
    const Case cases[] = {{8, {0, 1, 127, 128, 255}},
                          {16, {-32768, -1, 0, 32767}},
                          {24, {-8388608, -1, 0, 1, 8388607}},
                          {32, {INT32_MIN, -1, 0, 1, INT32_MAX}},
                          {12, {-32768, 16, 32752}},   // 12 valid bits in 2 bytes: the container's scale
                          {20, {-8388608, 16, 8388592}}};  // 20 in 3
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const int bytes = (c.bits + 7) / 8;
        Bytes data;
        for (int64_t code : c.codes) test_support::put_le(&data, static_cast<uint64_t>(code), bytes);
        write_file(dir.file("c.wav"), test_support::wave_form({chunk("fmt ", test_support::fmt_contents(
                                                                                 1, 1, 8000, static_cast<uint16_t>(c.bits),
                                                                                 static_cast<uint16_t>(bytes))),
                                                              chunk("data", data)}));
        sigkit::SignalHolder<MultiSignal> back;
        ASSERT_EQ(sigkit::read_wav(back.get(), dir.file("c.wav").c_str()), Status::ok);
        EXPECT_EQ(back->bits_per_sample, c.bits);
        ASSERT_EQ(back->frame_count, static_cast<int64_t>(c.codes.size()));
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            const double expected = bytes == 1 ? (static_cast<double>(c.codes[i]) - 128) / 128
                                               : std::ldexp(static_cast<double>(c.codes[i]), 1 - 8 * bytes);
            EXPECT_EQ(back->samples[i], expected) << c.codes[i];
        }
    }
}

TEST(ReadWav, MsAdpcmUsesTheCoefficientsItsHeaderCarries) {
    // One mono block: predictor index 0, delta 16, first samples 50 then
    // 100, codes 1 and 15 (-1). With the header's pair (512, -256) at index
    // 0: (100*512 - 50*256) / 256 + 16 = 166, then (166*512 - 100*256) / 256
    // - 16 = 216 (the delta 16*230/256 = 14 is raised to 16). An index past
    // the header's table takes its last pair, here (256, 0): 100 + 16 and
    // 116 - 16.
    Bytes extra;
    test_support::put_le(&extra, 4, 2);  // wSamplesPerBlock
    test_support::put_le(&extra, 2, 2);  // wNumCoef
    for (int v : {512, -256, 256, 0}) test_support::put_le(&extra, static_cast<uint16_t>(v), 2);
    const Bytes fmt = chunk("fmt ", test_support::fmt_contents(2, 1, 8000, 4, 8, 12, extra));
    TempDir dir;
    struct Case {
        int predictor;
        std::vector<double> expected;
    };
    for (const Case& c : {Case{0, {50, 100, 166, 216}}, Case{9, {50, 100, 116, 100}}}) {
        SCOPED_TRACE(c.predictor);
        const Bytes block = bytes_of({c.predictor, 16, 0, 100, 0, 50, 0, 0x1F});
        write_file(dir.file("ms.wav"), test_support::wave_form({fmt, chunk("data", block)}));
        sigkit::SignalHolder<MultiSignal> back;
        ASSERT_EQ(sigkit::read_wav(back.get(), dir.file("ms.wav").c_str()), Status::ok);
        ASSERT_EQ(back->frame_count, 4);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(back->samples[i] * 32768, c.expected[i]) << i;
    }
}

TEST(ReadWav, ImaAdpcmInThreeChannelsInterleavesFourByteGroups) {
    // Three mono blocks of the writer, regrouped as one three-channel block
    // (each channel's 4-byte header, then four bytes of codes per channel
    // in turn), decode to the three mono decodings.
    TempDir dir;
    std::vector<std::vector<double>> mono(3);
    std::vector<Bytes> blocks;
    for (int c = 0; c < 3; ++c) {
        std::vector<double> x(505);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * (c + 1) * static_cast<double>(i * i % 5000));
        const MultiSignal s{8000, 0, 1, 505, x.data()};
        ASSERT_EQ(sigkit::write_wav(&s, dir.file("m.wav").c_str(), SampleEncoding::ima_adpcm), Status::ok);
        sigkit::SignalHolder<MultiSignal> back;
        ASSERT_EQ(sigkit::read_wav(back.get(), dir.file("m.wav").c_str()), Status::ok);
        mono[static_cast<std::size_t>(c)].assign(back->samples, back->samples + 505);
        const Bytes file = read_file(dir.file("m.wav"));
        blocks.emplace_back(file.end() - 256, file.end());
    }
    Bytes block;
    for (const Bytes& b : blocks) block.insert(block.end(), b.begin(), b.begin() + 4);
    for (std::size_t g = 0; g < 63; ++g) {
        for (const Bytes& b : blocks) block.insert(block.end(), b.begin() + 4 + 4 * static_cast<long>(g), b.begin() + 8 + 4 * static_cast<long>(g));
    }
    Bytes extra;
    test_support::put_le(&extra, 505, 2);
    write_file(dir.file("three.wav"),
               test_support::wave_form({chunk("fmt ", test_support::fmt_contents(0x11, 3, 8000, 4, 768, 2, extra)),
                                        chunk("data", block)}));
    sigkit::SignalHolder<MultiSignal> back;
    ASSERT_EQ(sigkit::read_wav(back.get(), dir.file("three.wav").c_str()), Status::ok);
    ASSERT_EQ(back->frame_count, 505);
    ASSERT_EQ(back->channel_count, 3);
    for (std::size_t f = 0; f < 505; ++f) {
        for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(back->samples[3 * f + c], mono[c][f]) << f << " " << c;
    }
}

TEST(ReadWav, AdpcmHeadersThatCannotBeDecodedAreReported) {
    Bytes extra;
    test_support::put_le(&extra, 1000, 2);  // more than a 256-byte mono block holds
    const Bytes data = chunk("data", Bytes(256, 0));
    struct Case {
        const char* what;
        Bytes fmt;
    };
    const Case cases[] = {
        {"IMA block too small for its header", test_support::fmt_contents(0x11, 2, 8000, 4, 7)},
        {"IMA samples per block beyond the block", test_support::fmt_contents(0x11, 1, 8000, 4, 256, 2, extra)},
        {"IMA samples per block 0", test_support::fmt_contents(0x11, 1, 8000, 4, 256, 2, Bytes(2, 0))},
        {"MS block too small for its header", test_support::fmt_contents(2, 1, 8000, 4, 6)},
        {"no channels", test_support::fmt_contents(1, 0, 8000, 16, 2)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("b.wav"), test_support::wave_form({chunk("fmt ", c.fmt), data}));
        sigkit::SignalHolder<MultiSignal> back;
        EXPECT_EQ(sigkit::read_wav(back.get(), dir.file("b.wav").c_str()), Status::invalid_header);
        EXPECT_EQ(back->samples, nullptr);
        sigkit::WavInfo info;
        EXPECT_EQ(sigkit::probe_wav(&info, dir.file("b.wav").c_str()), Status::invalid_header);
    }
}

TEST(WriteWav, RecordsAndFormatsItCannotWriteLeaveAnExistingFileAlone) {
    TempDir dir;
    const std::string path = dir.file("keep.wav");
    const Bytes original = {1, 2, 3};
    double one = 0.0;
    struct Case {
        const char* what;
        MultiSignal signal;
        SampleEncoding encoding;
        Status status;
    };
    const Case cases[] = {
        {"negative frame count", {8000, 16, 1, -1, &one}, SampleEncoding::pcm_s16, Status::invalid_signal},
        {"no array", {8000, 16, 1, 1, nullptr}, SampleEncoding::pcm_s16, Status::invalid_signal},
        {"rate 0", {0, 16, 1, 1, &one}, SampleEncoding::pcm_s16, Status::invalid_signal},
        {"negative rate", {-8000, 16, 1, 1, &one}, SampleEncoding::pcm_s16, Status::invalid_signal},
        {"no channels", {8000, 16, 0, 1, &one}, SampleEncoding::pcm_s16, Status::invalid_signal},
        {"65536 channels", {8000, 16, 65536, 0, &one}, SampleEncoding::pcm_u8, Status::invalid_signal},
        {"MS ADPCM", {8000, 16, 1, 1, &one}, SampleEncoding::ms_adpcm, Status::unsupported_encoding},
        {"unsupported", {8000, 16, 1, 1, &one}, SampleEncoding::unsupported, Status::unsupported_encoding},
        {"IMA ADPCM in stereo", {8000, 16, 2, 0, &one}, SampleEncoding::ima_adpcm, Status::unsupported_encoding},
        {"a frame of more than 65535 bytes", {8000, 16, 32768, 0, &one}, SampleEncoding::pcm_s16, Status::too_large},
        {"a byte rate past 32 bits", {INT32_MAX, 16, 2, 0, &one}, SampleEncoding::pcm_s16, Status::too_large},
        {"a byte rate of exactly 2^32", {1 << 29, 64, 1, 0, &one}, SampleEncoding::float64, Status::too_large},
        {"frames whose bytes pass 64 bits", {8000, 16, 1, INT64_MAX, &one}, SampleEncoding::pcm_s16, Status::too_large},
        {"frames of 3 bytes whose bytes pass 64 bits", {8000, 16, 1, INT64_MAX / 3 * 2, &one}, SampleEncoding::pcm_s24,
         Status::too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, original);
        EXPECT_EQ(sigkit::write_wav(&c.signal, path.c_str(), c.encoding), c.status);
        EXPECT_EQ(read_file(path), original);
    }
    // One step below each limit is written.
    const MultiSignal top_rate{(1 << 29) - 1, 64, 1, 0, &one};
    EXPECT_EQ(sigkit::write_wav(&top_rate, dir.file("top_rate.wav").c_str(), SampleEncoding::float64), Status::ok);
    sigkit::WavWriter writer;
    EXPECT_EQ(writer.open(dir.file("w.wav").c_str(), SampleEncoding::float64, 1 << 29, 1), Status::too_large);
    EXPECT_EQ(writer.open(dir.file("w.wav").c_str(), SampleEncoding::float64, (1 << 29) - 1, 1), Status::ok);
    EXPECT_EQ(writer.close(), Status::ok);

    EXPECT_EQ(sigkit::write_wav(nullptr, path.c_str(), SampleEncoding::pcm_s16), Status::invalid_signal);
    const MultiSignal fine{8000, 16, 1, 1, &one};
    EXPECT_EQ(sigkit::write_wav(&fine, nullptr, SampleEncoding::pcm_s16), Status::missing_argument);
    EXPECT_EQ(sigkit::write_wav(&fine, "/dev/full", SampleEncoding::pcm_s16), Status::write_failed);
    EXPECT_EQ(sigkit::write_wav(&fine, dir.file("no/such/dir.wav").c_str(), SampleEncoding::pcm_s16),
              Status::open_failed);
    EXPECT_EQ(read_file(path), original);
}

// A write that fails halfway (here at the file size limit) leaves a file
// whose header declares the whole signal: it reads as short, never as a
// complete file of fewer frames.
TEST(WriteWav, AWriteThatFailsHalfwayLeavesAFileThatReadsAsShort) {
    TempDir dir;
    struct Case {
        SampleEncoding encoding;
        int32_t channels;
    };
    for (const Case& c : {Case{SampleEncoding::pcm_s16, 2}, Case{SampleEncoding::float32, 3}, Case{SampleEncoding::ima_adpcm, 1}}) {
        SCOPED_TRACE(sigkit::sample_encoding_name(c.encoding));
        const int64_t frames = 200 * 505;
        const std::vector<double> x = test_support::interleaved_test_signal(frames, c.channels);
        const MultiSignal s{44100, 0, c.channels, frames, const_cast<double*>(x.data())};
        const std::string path = dir.file("cut.wav");
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{30000, 30000};
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(sigkit::write_wav(&s, path.c_str(), c.encoding) == Status::write_failed ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "write_wav reported the failed write";
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, path.c_str()), Status::ok);
        EXPECT_FALSE(info.length_unknown);
        EXPECT_TRUE(info.truncated);
        sigkit::SignalHolder<MultiSignal> m;
        EXPECT_EQ(sigkit::read_wav(m.get(), path.c_str()), Status::data_truncated);
        EXPECT_LT(m->frame_count, frames);
    }
}

TEST(WriteWav, PastTheThresholdTheFileBecomesRf64) {
    // The reserved JUNK chunk turns into "ds64", "RIFF" into "RF64"; the
    // 32-bit sizes say 0xFFFFFFFF, "see ds64". Below the threshold nothing
    // changes.
    TempDir dir;
    std::vector<double> x = test_support::interleaved_test_signal(5, 2);
    const MultiSignal s{8000, 0, 2, 5, x.data()};
    ASSERT_EQ(sigkit::write_wav(&s, dir.file("riff.wav").c_str(), SampleEncoding::float32), Status::ok);
    // The data: 5 frames of 8 bytes.
    ASSERT_EQ(sigkit::internal::write_wav_with_options(&s, dir.file("same.wav").c_str(), SampleEncoding::float32,
                                                       sigkit::WavWriterOptions{40}),
              Status::ok);
    EXPECT_EQ(read_file(dir.file("same.wav")), read_file(dir.file("riff.wav")));
    ASSERT_EQ(sigkit::internal::write_wav_with_options(&s, dir.file("rf64.wav").c_str(), SampleEncoding::float32,
                                                       sigkit::WavWriterOptions{39}),
              Status::ok);
    Bytes expected = read_file(dir.file("riff.wav"));
    const std::size_t size = expected.size();
    std::copy_n("RF64", 4, expected.begin());
    test_support::set_le(&expected, 4, 0xFFFFFFFF, 4);
    std::copy_n("ds64", 4, expected.begin() + 12);
    test_support::set_le(&expected, 20, size - 8, 8);  // RIFF size
    test_support::set_le(&expected, 28, 40, 8);        // data size
    test_support::set_le(&expected, 36, 5, 8);         // frames
    test_support::set_le(&expected, size - 44, 0xFFFFFFFF, 4);  // data size field
    EXPECT_EQ(read_file(dir.file("rf64.wav")), expected);

    sigkit::WavInfo info;
    ASSERT_EQ(sigkit::probe_wav(&info, dir.file("rf64.wav").c_str()), Status::ok);
    EXPECT_EQ(info.container, sigkit::WavContainer::rf64);
    EXPECT_EQ(info.frame_count, 5);
    sigkit::SignalHolder<MultiSignal> back;
    ASSERT_EQ(sigkit::read_wav(back.get(), dir.file("rf64.wav").c_str()), Status::ok);
    ASSERT_EQ(back->frame_count, 5);
}

TEST(ProbeWav, FieldsOfAnExtensibleFileAndOfAnAdpcmFile) {
    TempDir dir;
    Bytes fact;
    test_support::put_le(&fact, 2, 4);
    write_file(dir.file("x.wav"),
               test_support::wave_form({chunk("fmt ", test_support::fmt_extensible(1, 2, 96000, 24, 20, 0x3)),
                                        chunk("fact", fact), chunk("data", Bytes(13, 0)),
                                        chunk("LIST", Bytes(4, 'x'))}));
    sigkit::WavInfo info;
    ASSERT_EQ(sigkit::probe_wav(&info, dir.file("x.wav").c_str()), Status::ok);
    EXPECT_EQ(info.format_tag, 0xFFFE);
    EXPECT_EQ(info.sub_format_tag, 1);
    EXPECT_EQ(info.encoding, SampleEncoding::pcm_s24);
    EXPECT_EQ(info.channel_count, 2);
    EXPECT_EQ(info.channel_mask, 3u);
    EXPECT_EQ(info.sample_rate, 96000);
    EXPECT_EQ(info.bits_per_sample, 24);
    EXPECT_EQ(info.valid_bits, 20);
    EXPECT_EQ(info.block_align, 6);
    EXPECT_EQ(info.samples_per_block, 1);
    EXPECT_EQ(info.frame_count, 2);  // 13 bytes: two frames of 6, one byte over
    EXPECT_EQ(info.data_offset, 12 + 48 + 12 + 8);
    EXPECT_EQ(info.data_size, 13);
    ASSERT_EQ(info.chunk_count, 4);
    EXPECT_STREQ(info.chunks[3].id, "LIST");
    EXPECT_EQ(info.chunks[3].offset, 12 + 48 + 12 + 8 + 14);  // after the data's pad byte

    // IMA ADPCM: two blocks of 256 bytes and 100 bytes of a third.
    Bytes extra;
    test_support::put_le(&extra, 505, 2);
    write_file(dir.file("ima.wav"),
               test_support::wave_form({chunk("fmt ", test_support::fmt_contents(0x11, 1, 8000, 4, 256, 2, extra)),
                                        chunk("data", Bytes(612, 0))}));
    ASSERT_EQ(sigkit::probe_wav(&info, dir.file("ima.wav").c_str()), Status::ok);
    EXPECT_EQ(info.samples_per_block, 505);
    EXPECT_EQ(info.frame_count, 2 * 505 + 1 + 2 * 96);

    EXPECT_EQ(sigkit::probe_wav(&info, dir.file("absent.wav").c_str()), Status::open_failed);
    EXPECT_EQ(sigkit::probe_wav(&info, dir.path().c_str()), Status::read_failed);
    EXPECT_EQ(sigkit::probe_wav(nullptr, dir.path().c_str()), Status::missing_argument);
}

TEST(SampleEncodingNames, EveryNameParsesBackAndNothingElseDoes) {
    for (int e = 0; e < static_cast<int>(SampleEncoding::unsupported); ++e) {
        const auto encoding = static_cast<SampleEncoding>(e);
        SampleEncoding parsed = SampleEncoding::unsupported;
        ASSERT_TRUE(sigkit::parse_sample_encoding(sigkit::sample_encoding_name(encoding), &parsed));
        EXPECT_EQ(parsed, encoding);
    }
    SampleEncoding untouched = SampleEncoding::alaw;
    for (const char* bad : {"unsupported", "PCM_S16", "pcm_s16 ", "", "float"}) {
        EXPECT_FALSE(sigkit::parse_sample_encoding(bad, &untouched)) << bad;
    }
    EXPECT_FALSE(sigkit::parse_sample_encoding(nullptr, &untouched));
    EXPECT_EQ(untouched, SampleEncoding::alaw);
    EXPECT_STREQ(sigkit::sample_encoding_name(static_cast<SampleEncoding>(99)), "unsupported");
}

// Callers written against the former names keep compiling, with a
// deprecation warning, and mean the same thing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(SampleEncodingNames, TheFormerNamesStillCompile) {
    static_assert(std::is_same_v<sigkit::WavEncoding, SampleEncoding>);
    static_assert(std::is_same_v<sigkit::WavDither, sigkit::Dither>);
    sigkit::WavEncoding parsed = sigkit::WavEncoding::pcm_u8;
    EXPECT_TRUE(sigkit::parse_wav_encoding("alaw", &parsed));
    EXPECT_EQ(parsed, SampleEncoding::alaw);
    EXPECT_STREQ(sigkit::wav_encoding_name(SampleEncoding::float64), "float64");
}
#pragma GCC diagnostic pop

TEST(SampleEncodingNames, ACopyKeepsAWritableEncodingAndTakes16BitsOtherwise) {
    struct Case {
        SampleEncoding encoding;
        int32_t channels;
        SampleEncoding copy;
    };
    const Case cases[] = {
        {SampleEncoding::pcm_u8, 1, SampleEncoding::pcm_u8},        {SampleEncoding::float32, 6, SampleEncoding::float32},
        {SampleEncoding::alaw, 2, SampleEncoding::alaw},            {SampleEncoding::ima_adpcm, 1, SampleEncoding::ima_adpcm},
        {SampleEncoding::ima_adpcm, 2, SampleEncoding::pcm_s16},    {SampleEncoding::ms_adpcm, 1, SampleEncoding::pcm_s16},
        {SampleEncoding::unsupported, 1, SampleEncoding::pcm_s16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(sigkit::sample_encoding_name(c.encoding)) + " in " + std::to_string(c.channels));
        EXPECT_EQ(sigkit::wav_writable_encoding(c.encoding, c.channels), c.copy);
        EXPECT_EQ(sigkit::wav_encoding_writable(c.encoding, c.channels), c.copy == c.encoding);
    }
    EXPECT_FALSE(sigkit::wav_encoding_writable(SampleEncoding::pcm_s16, 0));
    EXPECT_FALSE(sigkit::wav_encoding_writable(SampleEncoding::pcm_s16, 65536));
}

TEST(SignalHelpers, ConversionsReleaseAndTheHolder) {
    double left[] = {0.5, -0.25}, right[] = {1.0, 0.0};
    const sigkit::StereoSignal stereo{8000, 16, 2, left, right};
    sigkit::SignalHolder<MultiSignal> multi;
    ASSERT_EQ(sigkit::multi_from_stereo(&stereo, multi.get()), Status::ok);
    EXPECT_EQ(std::vector<double>(multi->samples, multi->samples + 4), (std::vector<double>{0.5, 1.0, -0.25, 0.0}));
    sigkit::SignalHolder<sigkit::MonoSignal> right_back;
    ASSERT_EQ(sigkit::mono_from_multi(multi.get(), 1, right_back.get()), Status::ok);
    EXPECT_EQ(std::vector<double>(right_back->samples, right_back->samples + 2), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(sigkit::mono_from_multi(multi.get(), 2, right_back.reset()), Status::invalid_signal);
    EXPECT_EQ(right_back->samples, nullptr);

    sigkit::SignalHolder<sigkit::StereoSignal> again;
    ASSERT_EQ(sigkit::stereo_from_multi(multi.get(), again.get()), Status::ok);
    EXPECT_EQ(again->left[1], -0.25);
    EXPECT_EQ(again->right[0], 1.0);

    // Moves hand the arrays on; release empties and may be repeated.
    sigkit::SignalHolder<MultiSignal> moved(std::move(multi));
    EXPECT_EQ(multi->samples, nullptr);
    ASSERT_NE(moved->samples, nullptr);
    MultiSignal taken = moved.take();
    EXPECT_EQ(moved->samples, nullptr);
    sigkit::release(&taken);
    sigkit::release(&taken);
    EXPECT_EQ(taken.samples, nullptr);
    EXPECT_EQ(taken.frame_count, 0);
    sigkit::release(static_cast<MultiSignal*>(nullptr));

    EXPECT_EQ(sigkit::allocate_multi_signal(8000, 16, 0, 1, &taken), Status::invalid_signal);
    EXPECT_EQ(sigkit::allocate_multi_signal(8000, 16, 1, -1, &taken), Status::invalid_signal);
    ASSERT_EQ(sigkit::allocate_multi_signal(8000, 24, 3, 2, &taken), Status::ok);
    EXPECT_EQ(std::vector<double>(taken.samples, taken.samples + 6), std::vector<double>(6, 0.0));
    sigkit::release(&taken);
}

}  // namespace
