#include "sigkit/wav/g711.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::Status;
using test_support::Bytes;
using test_support::bytes_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

using Writer = Status (*)(const MonoSignal*, const char*);
using Reader = Status (*)(MonoSignal*, const char*);

// An independent model of the two laws, built from G.711's quantisation
// intervals rather than from bit fields: each law is a list of 129 decision
// thresholds on its own magnitude scale (14-bit for mu-law, 13-bit for
// A-law). Interval k (0..127) runs from threshold k up to threshold k + 1;
// a magnitude belongs to the last interval whose threshold it reaches, and
// the interval decodes to its midpoint.
struct Law {
    const char* name;
    Writer write;
    Reader read;
    int scale;  // 16-bit value per unit of the law's own scale
    std::vector<int> thresholds;
    int code_of(int s) const;  // stored codeword for a 16-bit value
    int value_of(int code) const;  // 16-bit reconstruction of a stored codeword
};

std::vector<int> interval_thresholds(int first, const int (&steps)[8]) {
    std::vector<int> t;
    int edge = first;
    for (int step : steps) {
        for (int q = 0; q < 16; ++q, edge += step) t.push_back(edge);
    }
    t.push_back(edge);
    return t;
}

// Mu-law: the first interval is [-1, 1) so that 0 sits alone at its centre,
// then steps double every 16 intervals from 2 to 256; segment boundaries
// fall at 31, 95, 223, ..., 8159.
const int mulaw_steps[8] = {2, 4, 8, 16, 32, 64, 128, 256};
// A-law: the first two segments share the step 2, then it doubles; segment
// boundaries fall at 32, 64, 128, ..., 4096.
const int alaw_steps[8] = {2, 2, 4, 8, 16, 32, 64, 128};

int Law::code_of(int s) const {
    const int magnitude = (s < 0 ? -s : s) / scale;  // -32768 has magnitude 32768
    int k = 0;
    while (k < 127 && magnitude >= thresholds[k + 1]) ++k;
    const bool mu = scale == 4;
    if (mu) return s < 0 ? 0x7F - k : 0xFF - k;  // all bits inverted on the wire
    return s < 0 ? k ^ 0x55 : (0x80 | k) ^ 0x55;  // sign bit set for positive, even bits inverted
}

int Law::value_of(int code) const {
    const bool mu = scale == 4;
    const bool positive = (code & 0x80) != 0;
    const int k = mu ? (0x7F - (code & 0x7F)) : ((code ^ 0x55) & 0x7F);
    const int midpoint = (thresholds[k] + thresholds[k + 1]) / 2;
    return (positive ? 1 : -1) * midpoint * scale;
}

const Law& mulaw() {
    static const Law law{"mu-law", sigkit::write_mulaw_mono, sigkit::read_mulaw_mono, 4,
                         interval_thresholds(-1, mulaw_steps)};
    return law;
}
const Law& alaw() {
    static const Law law{"A-law", sigkit::write_alaw_mono, sigkit::read_alaw_mono, 8,
                         interval_thresholds(0, alaw_steps)};
    return law;
}

// The 58-byte header our writers produce, at 8000 Hz.
Bytes g711_header(int format_tag, uint32_t count) {
    Bytes h = bytes_of({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18, 0, 0, 0,
                        format_tag, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0,
                        'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0});
    const uint32_t riff = count + 50;
    for (int i = 0; i < 4; ++i) {
        h[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
        h[46 + i] = static_cast<unsigned char>(count >> (8 * i));
        h[54 + i] = static_cast<unsigned char>(count >> (8 * i));
    }
    return h;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(G711Model, MatchesTheKnownSegmentBoundaries) {
    // A check of the test's own model before it judges the codecs.
    const std::vector<int>& mu = mulaw().thresholds;
    const std::vector<int>& a = alaw().thresholds;
    const int mu_segments[] = {-1, 31, 95, 223, 479, 991, 2015, 4063, 8159};
    const int a_segments[] = {0, 32, 64, 128, 256, 512, 1024, 2048, 4096};
    for (int j = 0; j <= 8; ++j) {
        EXPECT_EQ(mu[16 * j], mu_segments[j]) << j;
        EXPECT_EQ(a[16 * j], a_segments[j]) << j;
    }
    EXPECT_EQ(mulaw().code_of(1000), 0xCE);
    EXPECT_EQ(alaw().code_of(1000), 0xFA);
}

void PrintTo(const Law* law, std::ostream* out) { *out << law->name; }

class G711 : public ::testing::TestWithParam<const Law*> {};

TEST_P(G711, EverySixteenBitValueEncodesAsTheModelSays) {
    const Law& law = *GetParam();
    std::vector<double> samples(65536);
    for (int s = -32768; s <= 32767; ++s) samples[s + 32768] = s / 32768.0;  // exactly s after quantisation
    MonoSignal signal{8000, 16, 65536, samples.data()};
    TempDir dir;
    ASSERT_EQ(law.write(&signal, dir.file("all.wav").c_str()), Status::ok);
    const Bytes file = read_file(dir.file("all.wav"));
    ASSERT_EQ(file.size(), 58u + 65536u);
    int mismatches = 0;
    for (int s = -32768; s <= 32767 && mismatches < 10; ++s) {
        const int got = file[58 + (s + 32768)];
        if (got != law.code_of(s)) {
            ++mismatches;
            ADD_FAILURE() << law.name << " s = " << s << ": got 0x" << std::hex << got << ", expected 0x"
                          << law.code_of(s);
        }
    }
}

TEST_P(G711, EveryCodewordDecodesToTheIntervalMidpoint) {
    const Law& law = *GetParam();
    Bytes codes(256);
    for (int c = 0; c < 256; ++c) codes[c] = static_cast<unsigned char>(c);
    TempDir dir;
    write_file(dir.file("codes.wav"), concat(g711_header(law.scale == 4 ? 7 : 6, 256), codes));
    MonoSignal back;
    ASSERT_EQ(law.read(&back, dir.file("codes.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 256);
    for (int c = 0; c < 256; ++c) EXPECT_EQ(back.samples[c] * 32768.0, law.value_of(c)) << law.name << " code " << c;

    // Writing the decoded samples again gives every codeword back, but for
    // mu-law's negative zero 0x7F, which comes back as 0xFF.
    ASSERT_EQ(law.write(&back, dir.file("again.wav").c_str()), Status::ok);
    const Bytes again = read_file(dir.file("again.wav"));
    ASSERT_EQ(again.size(), 58u + 256u);
    for (int c = 0; c < 256; ++c) {
        const int expected = (law.scale == 4 && c == 0x7F) ? 0xFF : c;
        EXPECT_EQ(again[58 + c], expected) << law.name << " code " << c;
    }
    std::free(back.samples);
}

INSTANTIATE_TEST_SUITE_P(BothLaws, G711, ::testing::Values(&mulaw(), &alaw()),
                         [](const auto& info) { return info.param->scale == 4 ? "MuLaw" : "ALaw"; });

TEST(G711, EmptySignalIsTheExact58ByteHeader) {
    TempDir dir;
    MonoSignal signal{8000, 16, 0, nullptr};
    ASSERT_EQ(sigkit::write_mulaw_mono(&signal, dir.file("u.wav").c_str()), Status::ok);
    ASSERT_EQ(sigkit::write_alaw_mono(&signal, dir.file("a.wav").c_str()), Status::ok);
    const Bytes mu_expected = bytes_of({0x52, 0x49, 0x46, 0x46, 0x32, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                                        0x66, 0x6D, 0x74, 0x20, 0x12, 0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0x00,
                                        0x40, 0x1F, 0x00, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00,
                                        0x00, 0x00, 0x66, 0x61, 0x63, 0x74, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(read_file(dir.file("u.wav")), mu_expected);
    Bytes a_expected = mu_expected;
    a_expected[20] = 0x06;
    EXPECT_EQ(read_file(dir.file("a.wav")), a_expected);

    MonoSignal back;
    ASSERT_EQ(sigkit::read_mulaw_mono(&back, dir.file("u.wav").c_str()), Status::ok);
    EXPECT_EQ(back.sample_count, 0);
    EXPECT_EQ(back.bits_per_sample, 16);
    std::free(back.samples);
}

TEST(G711, OddCountGetsAPadByteThatNoSizeCounts) {
    TempDir dir;
    // 0.0, then s = 1000 and s = -1000 (the worked example of both laws).
    double samples[] = {0.0, 1000.0 / 32768.0, -1000.0 / 32768.0};
    MonoSignal signal{8000, 16, 3, samples};
    ASSERT_EQ(sigkit::write_mulaw_mono(&signal, dir.file("u.wav").c_str()), Status::ok);
    ASSERT_EQ(sigkit::write_alaw_mono(&signal, dir.file("a.wav").c_str()), Status::ok);
    EXPECT_EQ(read_file(dir.file("u.wav")), concat(g711_header(7, 3), bytes_of({0xFF, 0xCE, 0x4E, 0x00})));
    EXPECT_EQ(read_file(dir.file("a.wav")), concat(g711_header(6, 3), bytes_of({0xD5, 0xFA, 0x7A, 0x00})));
}

TEST(G711, SamplesAtAndBeyondTheLimits) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int mu;
        int a;
        double mu_back;
        double a_back;
    };
    const double mu_top = 32124.0 / 32768.0, a_top = 32256.0 / 32768.0;
    const Case cases[] = {
        {0.0, 0xFF, 0xD5, 0.0, 8.0 / 32768.0},
        {1.0, 0x80, 0xAA, mu_top, a_top},
        {2.0, 0x80, 0xAA, mu_top, a_top},
        {inf, 0x80, 0xAA, mu_top, a_top},
        {-1.0, 0x00, 0x2A, -mu_top, -a_top},
        {-2.0, 0x00, 0x2A, -mu_top, -a_top},
        {-inf, 0x00, 0x2A, -mu_top, -a_top},
        {std::nan(""), 0x00, 0x2A, -mu_top, -a_top},
        // The magnitude of a negative value is -s, not its one's complement.
        {3.0 / 32768, 0xFF, 0xD5, 0.0, 8.0 / 32768.0},
        {-3.0 / 32768, 0x7F, 0x55, 0.0, -8.0 / 32768.0},
        {4.0 / 32768, 0xFE, 0xD5, 8.0 / 32768.0, 8.0 / 32768.0},
        {-4.0 / 32768, 0x7E, 0x55, -8.0 / 32768.0, -8.0 / 32768.0},
        {15.0 / 32768, 0xFD, 0xD5, 16.0 / 32768.0, 8.0 / 32768.0},
        {16.0 / 32768, 0xFD, 0xD4, 16.0 / 32768.0, 24.0 / 32768.0},
        {-16.0 / 32768, 0x7D, 0x54, -16.0 / 32768.0, -24.0 / 32768.0},
    };
    const int32_t n = static_cast<int32_t>(sizeof cases / sizeof cases[0]);
    std::vector<double> samples;
    for (const Case& c : cases) samples.push_back(c.x);
    MonoSignal signal{8000, 16, n, samples.data()};
    TempDir dir;
    ASSERT_EQ(sigkit::write_mulaw_mono(&signal, dir.file("u.wav").c_str()), Status::ok);
    ASSERT_EQ(sigkit::write_alaw_mono(&signal, dir.file("a.wav").c_str()), Status::ok);
    const Bytes mu = read_file(dir.file("u.wav")), a = read_file(dir.file("a.wav"));
    MonoSignal mu_back, a_back;
    ASSERT_EQ(sigkit::read_mulaw_mono(&mu_back, dir.file("u.wav").c_str()), Status::ok);
    ASSERT_EQ(sigkit::read_alaw_mono(&a_back, dir.file("a.wav").c_str()), Status::ok);
    ASSERT_EQ(mu_back.sample_count, n);
    ASSERT_EQ(a_back.sample_count, n);
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].x);
        EXPECT_EQ(mu[58 + i], cases[i].mu);
        EXPECT_EQ(a[58 + i], cases[i].a);
        EXPECT_EQ(mu_back.samples[i], cases[i].mu_back);
        EXPECT_EQ(a_back.samples[i], cases[i].a_back);
    }
    std::free(mu_back.samples);
    std::free(a_back.samples);
}

TEST(G711, ReaderTakesTheCountFromTheFactChunkAndReportsOtherFormatFields) {
    struct Case {
        const char* what;
        uint32_t data_size;
        std::size_t bytes_present;
    };
    // The fact chunk says 4 samples throughout.
    const Case cases[] = {{"data size larger than the count", 100, 6},
                          {"data size smaller than the count", 1, 6},
                          {"data size 0", 0, 4}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = g711_header(7, 4);
        for (int i = 0; i < 4; ++i) file[54 + i] = static_cast<unsigned char>(c.data_size >> (8 * i));
        file[20] = 1;                // format tag of linear PCM
        file[22] = 2;                // two channels
        file[24] = 0x22, file[25] = 0x56;  // 22050 Hz
        file[28] = 0x99;             // a byte rate that disagrees
        file[34] = 4;                // 4 bits per sample
        const Bytes data = bytes_of({0xFF, 0x80, 0x00, 0xCE, 0x11, 0x22});
        file.insert(file.end(), data.begin(), data.begin() + static_cast<long>(c.bytes_present));
        write_file(dir.file("f.wav"), file);
        MonoSignal back;
        // Decoded as mu-law all the same; the status says the file is not.
        ASSERT_EQ(sigkit::read_mulaw_mono(&back, dir.file("f.wav").c_str()), Status::format_mismatch);
        EXPECT_EQ(back.sample_rate, 22050);
        EXPECT_EQ(back.bits_per_sample, 16);
        ASSERT_EQ(back.sample_count, 4);
        const double expected[] = {0.0, 32124.0 / 32768, -32124.0 / 32768, 988.0 / 32768};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(back.samples[i], expected[i]) << i;
        std::free(back.samples);
    }
}

}  // namespace
