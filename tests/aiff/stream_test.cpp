// AiffReader, AiffWriter and probe_aiff on hand-made files: the chunk
// walk's rules, every failure, round trips of every encoding, seeking,
// pipes, and the writer's exact bytes.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sigkit/aiff/aiff.hpp"
#include "sigkit/audio/audio.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"
#include "tests/aiff/aiff_bytes.hpp"
#include "tests/support/failing_input.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/signals.hpp"

namespace {

using namespace aiff_bytes;
using sigkit::AiffInfo;
using sigkit::AiffReader;
using sigkit::AiffWriter;
using sigkit::Status;
using sigkit::SampleEncoding;
using test_support::TempDir;

const int sample_codes[] = {-32768, -1, 0, 1, 12345, 32767};

Bytes be16_samples(int shift = 0) {
    Bytes b;
    for (int c : sample_codes) be16(b, static_cast<uint32_t>(c >> shift) << shift & 0xFFFF);
    return b;
}

Bytes le16_samples() {
    Bytes b;
    for (int c : sample_codes) {
        b.push_back(static_cast<unsigned char>(c & 0xFF));
        b.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    return b;
}

std::vector<double> expected_doubles(int frames) {
    std::vector<double> x;
    for (int i = 0; i < frames; ++i) x.push_back(sample_codes[i] / 32768.0);
    return x;
}

struct ReadResult {
    Status open = Status::ok;
    AiffInfo info{};
    Status read = Status::ok;
    std::vector<double> samples;
};

ReadResult read_all(AiffReader& reader) {
    ReadResult r;
    r.info = reader.info();
    std::vector<double> block(static_cast<std::size_t>(4 * r.info.channel_count));
    for (;;) {
        int64_t got = 0;
        r.read = reader.read(block.data(), 4, &got);
        r.samples.insert(r.samples.end(), block.begin(), block.begin() + got * r.info.channel_count);
        if (r.read != Status::ok || got < 4) break;
    }
    return r;
}

ReadResult read_bytes(const Bytes& bytes, bool through_pipe) {
    ReadResult r;
    AiffReader reader;
    if (through_pipe) {
        test_support::FilledPipe pipe(bytes);
        r.open = reader.open(pipe.read_end());
        if (r.open == Status::ok) r = read_all(reader), r.open = Status::ok;
        return r;
    }
    TempDir dir;
    test_support::write_file(dir.file("a.aiff"), bytes);
    r.open = reader.open(dir.file("a.aiff").c_str());
    if (r.open == Status::ok) r = read_all(reader), r.open = Status::ok;
    return r;
}

Bytes plain(const Bytes& comm_body, const Bytes& samples) {
    return form("AIFF", cat({chunk("COMM", comm_body), chunk("SSND", ssnd(samples))}));
}

const Bytes good = plain(comm(1, 6, 16), be16_samples());

Bytes cut(Bytes b, std::size_t less) {
    b.resize(b.size() - less);
    return b;
}

Bytes with_byte(Bytes b, std::size_t at, unsigned char v) {
    b[at] = v;
    return b;
}

// Offsets into `good`: FORM 12, COMM header 8 -> COMM body at 20.
constexpr std::size_t comm_body_at = 20;

TEST(AiffRead, TheWalksRulesAndEveryStatus) {
    const Bytes unknown_odd = chunk("NAME", {'a', 'b', 'c'});
    const Bytes fver = chunk("FVER", {0xA2, 0x80, 0x51, 0x40});
    const struct Case {
        const char* what;
        Bytes bytes;
        Status open;
        int64_t frames;         // frame_count
        Status read;
        int samples;            // leading expected samples read
        bool truncated;
        bool pipe_too;          // the same through a pipe
        Status pipe_open;
    } cases[] = {
        {"plain AIFF", good, Status::ok, 6, Status::ok, 6, false, true, Status::ok},
        {"unknown chunks, odd size with pad, SSND before COMM",
         form("AIFF", cat({unknown_odd, chunk("SSND", ssnd(be16_samples())), chunk("APPL", {1, 2, 3, 4}),
                           chunk("COMM", comm(1, 6, 16))})),
         Status::ok, 6, Status::ok, 6, false, true, Status::unexpected_layout},
        {"AIFF-C NONE with FVER",
         form("AIFC", cat({fver, chunk("COMM", comm(1, 6, 16, "NONE", "not compressed")),
                           chunk("SSND", ssnd(be16_samples()))})),
         Status::ok, 6, Status::ok, 6, false, true, Status::ok},
        {"AIFF-C sowt",
         form("AIFC", cat({chunk("COMM", comm(1, 6, 16, "sowt", "")), chunk("SSND", ssnd(le16_samples()))})),
         Status::ok, 6, Status::ok, 6, false, true, Status::ok},
        {"AIFF-C COMM without its name (22 bytes)",
         form("AIFC", cat({chunk("COMM", cut(comm(1, 6, 16, "twos", ""), 2)), chunk("SSND", ssnd(be16_samples()))})),
         Status::ok, 6, Status::ok, 6, false, true, Status::ok},
        {"two SSND chunks: the first is the data",
         form("AIFF", cat({chunk("COMM", comm(1, 6, 16)), chunk("SSND", ssnd(be16_samples())),
                           chunk("SSND", ssnd(Bytes(12, 0x11)))})),
         Status::ok, 6, Status::ok, 6, false, true, Status::ok},
        {"COMM counts more frames than SSND holds", plain(comm(1, 10, 16), be16_samples()), Status::ok, 6,
         Status::data_truncated, 6, true, true, Status::ok},
        {"COMM counts 2^32 - 1 frames", plain(comm(1, 0xFFFFFFFF, 16), be16_samples()), Status::ok, 6,
         Status::data_truncated, 6, true, true, Status::ok},
        {"COMM counts fewer frames than SSND holds", plain(comm(1, 4, 16), be16_samples()), Status::ok, 4, Status::ok,
         4, false, true, Status::ok},
        {"file cut inside a sample", cut(good, 3), Status::ok, 4, Status::data_truncated, 4, true, true, Status::ok},
        {"SSND offset and block size",
         form("AIFF", cat({chunk("COMM", comm(1, 6, 16)), chunk("SSND", ssnd(be16_samples(), 3, 4096))})), Status::ok,
         6, Status::ok, 6, false, true, Status::ok},
        {"FORM size short of trailing bytes", cat({good, Bytes(7, 0xAB)}), Status::ok, 6, Status::ok, 6, false, true,
         Status::ok},
        {"FORM size 0 (walked to the end)", with_byte(with_byte(with_byte(good, 6, 0), 7, 0), 5, 0), Status::ok, 6,
         Status::ok, 6, false, true, Status::ok},
        {"cut inside COMM", cut(good, good.size() - 30), Status::header_truncated, 0, Status::ok, 0, false, true,
         Status::header_truncated},
        {"cut inside the FORM header", cut(good, good.size() - 10), Status::header_truncated, 0, Status::ok, 0, false,
         true, Status::header_truncated},
        {"no SSND in a complete form", form("AIFF", chunk("COMM", comm(1, 6, 16))), Status::unexpected_layout, 0,
         Status::ok, 0, false, true, Status::unexpected_layout},
        {"no SSND in a form that claims more", form("AIFF", chunk("COMM", comm(1, 6, 16)), 1000),
         Status::header_truncated, 0, Status::ok, 0, false, true, Status::header_truncated},
        {"a RIFF file", cat({Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}}), Status::unexpected_layout, 0,
         Status::ok, 0, false, true, Status::unexpected_layout},
        {"FORM of another type", form("8SVX", chunk("COMM", comm(1, 6, 16))), Status::unexpected_layout, 0, Status::ok,
         0, false, true, Status::unexpected_layout},
        {"COMM of 16 bytes", form("AIFF", cat({chunk("COMM", cut(comm(1, 6, 16), 2)), chunk("SSND", ssnd({}))})),
         Status::unexpected_layout, 0, Status::ok, 0, false, true, Status::unexpected_layout},
        {"no channels", with_byte(good, comm_body_at + 1, 0), Status::invalid_header, 0, Status::ok, 0, false, true,
         Status::invalid_header},
        {"negative channels", with_byte(good, comm_body_at, 0x80), Status::invalid_header, 0, Status::ok, 0, false,
         true, Status::invalid_header},
        {"sample size 0", plain(comm(1, 6, 0), be16_samples()), Status::invalid_header, 0, Status::ok, 0, false, true,
         Status::invalid_header},
        {"sample size 33", plain(comm(1, 6, 33), be16_samples()), Status::invalid_header, 0, Status::ok, 0, false,
         true, Status::invalid_header},
        {"rate 0", with_byte(with_byte(good, comm_body_at + 8, 0), comm_body_at + 9, 0), Status::invalid_header, 0,
         Status::ok, 0, false, true, Status::invalid_header},
        {"SSND shorter than its header",
         form("AIFF", cat({chunk("COMM", comm(1, 6, 16)), chunk("SSND", Bytes{0, 0, 0, 0})})), Status::invalid_header,
         0, Status::ok, 0, false, true, Status::invalid_header},
    };
    for (const Case& c : cases) {
        for (bool pipe : {false, true}) {
            if (pipe && !c.pipe_too) continue;
            SCOPED_TRACE(std::string(c.what) + (pipe ? " (pipe)" : ""));
            const ReadResult r = read_bytes(c.bytes, pipe);
            const Status open = pipe ? c.pipe_open : c.open;
            ASSERT_EQ(r.open, open) << sigkit::status_name(r.open);
            if (open != Status::ok) continue;
            EXPECT_EQ(r.read, c.read) << sigkit::status_name(r.read);
            EXPECT_EQ(r.samples, expected_doubles(c.samples));
            if (!pipe || !c.truncated) {
                EXPECT_EQ(r.info.frame_count, c.frames);
                EXPECT_EQ(r.info.truncated, c.truncated);
            }
        }
    }
}

TEST(AiffRead, OddCasesOfTheFormat) {
    {
        SCOPED_TRACE("12 bits stored left-justified in 16: c / 2^11");
        const ReadResult r = read_bytes(plain(comm(1, 6, 12), be16_samples(4)), false);
        ASSERT_EQ(r.open, Status::ok);
        EXPECT_EQ(r.info.bits_per_sample, 12);
        EXPECT_EQ(r.info.encoding, SampleEncoding::pcm_s16);
        ASSERT_EQ(r.samples.size(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r.samples[i], (sample_codes[i] >> 4) / 2048.0);
    }
    {
        SCOPED_TRACE("an SSND offset past its chunk");
        Bytes b = form("AIFF", cat({chunk("COMM", comm(1, 6, 16)), chunk("SSND", ssnd({}, 4))}));
        EXPECT_EQ(read_bytes(b, false).open, Status::ok);
        b[b.size() - 12 + 3] = 5;  // offset 5 in a chunk of 12 bytes: one past its end
        EXPECT_EQ(read_bytes(b, false).open, Status::invalid_header);
        EXPECT_EQ(read_bytes(b, true).open, Status::invalid_header);
    }
    {
        SCOPED_TRACE("a compression type sigkit does not decode");
        const Bytes b =
            form("AIFC", cat({chunk("COMM", comm(2, 6, 16, "ima4", "IMA 4:1")), chunk("SSND", ssnd(Bytes(34, 0)))}));
        TempDir dir;
        test_support::write_file(dir.file("a.aifc"), b);
        AiffReader reader;
        ASSERT_EQ(reader.open(dir.file("a.aifc").c_str()), Status::ok);
        EXPECT_EQ(reader.info().encoding, SampleEncoding::unsupported);
        EXPECT_STREQ(reader.info().compression_type, "ima4");
        EXPECT_STREQ(reader.info().compression_name, "IMA 4:1");
        double x[2];
        int64_t got = 5;
        EXPECT_EQ(reader.read(x, 1, &got), Status::unsupported_encoding);
        EXPECT_EQ(got, 0);
        AiffInfo probed{};
        EXPECT_EQ(sigkit::probe_aiff(&probed, dir.file("a.aifc").c_str()), Status::ok);
        EXPECT_EQ(std::memcmp(&probed, &reader.info(), sizeof probed), 0);
    }
    {
        SCOPED_TRACE("the chunk list, pad bytes counted in the offsets");
        const Bytes b = form("AIFC", cat({chunk("NAME", {'a', 'b', 'c'}), chunk("FVER", {0xA2, 0x80, 0x51, 0x40}),
                                          chunk("COMM", comm(1, 6, 16, "NONE", "x")),
                                          chunk("SSND", ssnd(be16_samples()))}));
        const ReadResult r = read_bytes(b, false);
        ASSERT_EQ(r.open, Status::ok);
        ASSERT_EQ(r.info.chunk_count, 4);
        const char* ids[] = {"NAME", "FVER", "COMM", "SSND"};
        const int64_t offsets[] = {12, 24, 36, 68};
        for (int i = 0; i < 4; ++i) {
            EXPECT_STREQ(r.info.chunks[i].id, ids[i]);
            EXPECT_EQ(r.info.chunks[i].offset, offsets[i]);
        }
        EXPECT_EQ(r.info.format_version, 0xA2805140u);
        EXPECT_TRUE(r.info.aifc);
        EXPECT_STREQ(r.info.compression_name, "x");
        EXPECT_EQ(r.info.data_offset, 68 + 16);
    }
}

/// What AIFF stores for each encoding the writer takes.
const struct {
    SampleEncoding encoding;
    bool little_endian;
    const char* type;
    bool aifc;
    int bits;
} written[] = {
    {SampleEncoding::pcm_u8, false, "NONE", false, 8},   {SampleEncoding::pcm_s16, false, "NONE", false, 16},
    {SampleEncoding::pcm_s24, false, "NONE", false, 24}, {SampleEncoding::pcm_s32, false, "NONE", false, 32},
    {SampleEncoding::pcm_u8, true, "sowt", true, 8},     {SampleEncoding::pcm_s16, true, "sowt", true, 16},
    {SampleEncoding::pcm_s24, true, "sowt", true, 24},   {SampleEncoding::pcm_s32, true, "sowt", true, 32},
    {SampleEncoding::float32, false, "fl32", true, 32},  {SampleEncoding::float64, false, "fl64", true, 64},
    {SampleEncoding::mulaw, false, "ulaw", true, 16},    {SampleEncoding::alaw, false, "alaw", true, 16},
};

TEST(AiffRoundTrip, EveryEncodingGivesTheWavWritersDoubles) {
    TempDir dir;
    for (const auto& w : written) {
        for (int channels : {1, 2, 7}) {
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(w.encoding)) + (w.little_endian ? " sowt " : " ") +
                         std::to_string(channels));
            const int64_t frames = 1001;
            const std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
            const std::string path = dir.file("rt.aiff");
            AiffWriter writer;
            sigkit::AiffWriterOptions options;
            options.little_endian = w.little_endian;
            ASSERT_EQ(writer.open(path.c_str(), w.encoding, 44100, channels, options), Status::ok);
            // In uneven pieces: the bytes do not depend on the cut.
            ASSERT_EQ(writer.write(x.data(), 1), Status::ok);
            ASSERT_EQ(writer.write(x.data() + channels, 600), Status::ok);
            ASSERT_EQ(writer.write(x.data() + 601 * channels, frames - 601), Status::ok);
            EXPECT_EQ(writer.frames(), frames);
            ASSERT_EQ(writer.close(), Status::ok);

            // The WAV writer and reader in the same encoding are the oracle.
            sigkit::MultiSignal signal{44100, 16, channels, frames, const_cast<double*>(x.data())};
            ASSERT_EQ(sigkit::write_wav(&signal, dir.file("rt.wav").c_str(), w.encoding), Status::ok);
            sigkit::SignalHolder<sigkit::MultiSignal> wav;
            ASSERT_EQ(sigkit::read_wav(wav.get(), dir.file("rt.wav").c_str()), Status::ok);

            AiffReader reader;
            ASSERT_EQ(reader.open(path.c_str()), Status::ok);
            const ReadResult r = read_all(reader);
            EXPECT_EQ(r.read, Status::ok);
            EXPECT_EQ(r.info.aifc, w.aifc);
            EXPECT_STREQ(r.info.compression_type, w.type);
            EXPECT_EQ(r.info.bits_per_sample, w.bits);
            EXPECT_EQ(r.info.encoding, w.encoding);
            EXPECT_EQ(r.info.sample_rate, 44100);
            EXPECT_EQ(r.info.format_version, w.aifc ? 0xA2805140u : 0u);
            EXPECT_EQ(r.info.frame_count, frames);
            ASSERT_EQ(r.samples.size(), static_cast<std::size_t>(frames * channels));
            EXPECT_EQ(std::memcmp(r.samples.data(), wav->samples, r.samples.size() * sizeof(double)), 0);

            // The form's size covers the file, pad byte included.
            const test_support::Bytes bytes = test_support::read_file(path);
            EXPECT_EQ(bytes.size() % 2, 0u);
            EXPECT_EQ(get_be32(bytes, 4), bytes.size() - 8);
        }
    }
}

}  // namespace

namespace {

TEST(AiffWrite, ExactBytes) {
    TempDir dir;
    const double x[] = {0.5, -0.5};
    {
        SCOPED_TRACE("plain AIFF, 16-bit mono at 44100 Hz");
        AiffWriter writer;
        ASSERT_EQ(writer.open(dir.file("a.aif").c_str(), SampleEncoding::pcm_s16, 44100, 1), Status::ok);
        ASSERT_EQ(writer.write(x, 2), Status::ok);
        ASSERT_EQ(writer.close(), Status::ok);
        const Bytes expected = bytes_of_text("FORM") + Bytes{0, 0, 0, 50} + bytes_of_text("AIFFCOMM") +
                               Bytes{0, 0, 0, 18, 0, 1, 0, 0, 0, 2, 0, 16, 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0} +
                               bytes_of_text("SSND") + Bytes{0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x00, 0xC0, 0x00};
        EXPECT_EQ(test_support::read_file(dir.file("a.aif")), expected);
    }
    {
        SCOPED_TRACE("AIFF-C fl32, mono at 48000 Hz, one frame");
        AiffWriter writer;
        ASSERT_EQ(writer.open(dir.file("a.aifc").c_str(), SampleEncoding::float32, 48000, 1), Status::ok);
        ASSERT_EQ(writer.write(x, 1), Status::ok);
        ASSERT_EQ(writer.close(), Status::ok);
        const Bytes expected =
            bytes_of_text("FORM") + Bytes{0, 0, 0, 88} + bytes_of_text("AIFCFVER") + Bytes{0, 0, 0, 4, 0xA2, 0x80, 0x51, 0x40} +
            bytes_of_text("COMM") + Bytes{0, 0, 0, 44, 0, 1, 0, 0, 0, 1, 0, 32, 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0} +
            bytes_of_text("fl32") + Bytes{21} + bytes_of_text("32-bit floating point") + bytes_of_text("SSND") +
            Bytes{0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x00, 0x00, 0x00};
        EXPECT_EQ(test_support::read_file(dir.file("a.aifc")), expected);
    }
    {
        SCOPED_TRACE("an odd count of sample bytes gets its pad byte");
        AiffWriter writer;
        ASSERT_EQ(writer.open(dir.file("odd.aif").c_str(), SampleEncoding::pcm_s24, 8000, 1), Status::ok);
        ASSERT_EQ(writer.write(x, 1), Status::ok);
        ASSERT_EQ(writer.close(), Status::ok);
        const Bytes bytes = test_support::read_file(dir.file("odd.aif"));
        ASSERT_EQ(bytes.size(), 54u + 3 + 1);
        EXPECT_EQ(get_be32(bytes, 4), bytes.size() - 8);
        EXPECT_EQ(get_be32(bytes, 42), 8u + 3);  // SSND size: no pad counted
        EXPECT_EQ(bytes.back(), 0);
    }
}

TEST(AiffWrite, RefusalsTouchNoFileAndPipesAreRefused) {
    TempDir dir;
    const std::string path = dir.file("no.aif");
    const struct {
        SampleEncoding encoding;
        int32_t rate, channels;
        Status status;
    } cases[] = {
        {SampleEncoding::pcm_s16, 0, 1, Status::invalid_signal},       {SampleEncoding::pcm_s16, 8000, 0, Status::invalid_signal},
        {SampleEncoding::pcm_s16, 8000, 32768, Status::invalid_signal}, {SampleEncoding::ima_adpcm, 8000, 1, Status::unsupported_encoding},
        {SampleEncoding::ms_adpcm, 8000, 1, Status::unsupported_encoding},
        {SampleEncoding::unsupported, 8000, 1, Status::unsupported_encoding},
    };
    for (const auto& c : cases) {
        AiffWriter writer;
        EXPECT_EQ(writer.open(path.c_str(), c.encoding, c.rate, c.channels), c.status);
        EXPECT_FALSE(writer.is_open());
        EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
    }
    AiffWriter writer;
    EXPECT_EQ(writer.open(static_cast<const char*>(nullptr), SampleEncoding::pcm_s16, 8000, 1), Status::missing_argument);
    EXPECT_EQ(writer.open("", SampleEncoding::pcm_s16, 8000, 1), Status::missing_argument);
    AiffInfo info;
    EXPECT_EQ(sigkit::probe_aiff(nullptr, path.c_str()), Status::missing_argument);
    EXPECT_EQ(sigkit::probe_aiff(&info, nullptr), Status::missing_argument);
    EXPECT_EQ(sigkit::probe_aiff(&info, ""), Status::missing_argument);
    AiffReader reader;
    EXPECT_EQ(reader.open(static_cast<const char*>(nullptr)), Status::missing_argument);
    EXPECT_EQ(reader.open(""), Status::missing_argument);
    EXPECT_EQ(reader.open(static_cast<std::FILE*>(nullptr)), Status::missing_argument);
    EXPECT_EQ(reader.open(dir.file("absent.aiff").c_str()), Status::open_failed);
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(writer.write(nullptr, 0), Status::invalid_argument);
    EXPECT_EQ(writer.close(), Status::invalid_argument);
    EXPECT_EQ(writer.frames(), -1);
    EXPECT_EQ(writer.clipped_samples(), 0);
    EXPECT_EQ(writer.clipped_samples(0), 0);
    EXPECT_EQ(writer.input_peak(), 0.0);

    test_support::DrainedPipe pipe;
    EXPECT_EQ(writer.open(pipe.write_end(), SampleEncoding::pcm_s16, 8000, 1), Status::not_seekable);
    EXPECT_TRUE(pipe.finish().empty());

    // A file opened for appending cannot have its header written back.
    std::FILE* appended = std::fopen(dir.file("append.aif").c_str(), "ab");
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(writer.open(appended, SampleEncoding::pcm_s16, 8000, 1), Status::not_seekable);
    std::fclose(appended);
}

// A file that cannot grow (a full disk, here a file-size limit): the
// write that fails and every call after it give write_failed with errno
// set, whether the failure comes with the samples or only when buffered
// bytes reach the file at a flush or the close.
TEST(AiffWrite, AFailedWriteIsReportedAndSticks) {
    TempDir dir;
    const std::string path = dir.file("full.aif");
    const std::vector<double> x(2 * 40000, 0.25);
    constexpr unsigned long long header = 54;  // FORM, COMM and the SSND header of plain AIFF
    const SampleEncoding s16 = SampleEncoding::pcm_s16;
    const struct {
        const char* what;
        unsigned long long limit;
        SampleEncoding encoding;
        int32_t channels;
        int64_t frames;  // in the first write
        Status first;    // of the first write
        bool flush;      // a flush follows
    } cases[] = {
        {"the header and a few samples buffered", 0, s16, 2, 10, Status::ok, false},
        {"the same, then a flush", 0, s16, 2, 10, Status::ok, true},
        {"samples past the buffer, nothing fits", 0, s16, 2, 40000, Status::write_failed, false},
        {"samples past the buffer, the header and 1000 bytes fit", header + 1000, s16, 2, 40000,
         Status::write_failed, false},
        {"every sample fits, an odd count's pad byte does not", header + 1001, SampleEncoding::pcm_u8, 1, 1001,
         Status::ok, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool through_audio : {false, true}) {
            SCOPED_TRACE(through_audio ? "AudioWriter" : "AiffWriter");
            const test_support::FileSizeLimit limit(c.limit);
            AiffWriter aiff;
            sigkit::AudioWriter audio;
            if (through_audio) {
                ASSERT_EQ(audio.open(path.c_str(), sigkit::AudioFormat::aiff, c.encoding, 8000, c.channels),
                          Status::ok);
            } else {
                ASSERT_EQ(aiff.open(path.c_str(), c.encoding, 8000, c.channels), Status::ok);
            }
            auto write = [&](int64_t frames) {
                return through_audio ? audio.write(x.data(), frames) : aiff.write(x.data(), frames);
            };
            errno = 0;
            EXPECT_EQ(write(c.frames), c.first);
            if (c.first != Status::ok) {
                EXPECT_EQ(errno, EFBIG);
                EXPECT_EQ(write(1), Status::write_failed);
            }
            if (c.flush) {
                EXPECT_EQ(through_audio ? audio.flush() : aiff.flush(), Status::write_failed);
                EXPECT_EQ(write(1), Status::write_failed);
            }
            errno = 0;
            EXPECT_EQ(through_audio ? audio.close() : aiff.close(), Status::write_failed);
            EXPECT_EQ(errno, EFBIG);
        }
    }
}

// Until the first flush or the close, the file starts with the header of
// an empty file: a process that dies after its samples reached the file
// leaves one that declares no frames, never a count it did not write.
TEST(AiffWrite, TheHeaderBeforeTheFirstFlushIsAnEmptyFilesHeader) {
    TempDir dir;
    AiffWriter empty;
    ASSERT_EQ(empty.open(dir.file("empty.aif").c_str(), SampleEncoding::pcm_s16, 8000, 2), Status::ok);
    ASSERT_EQ(empty.close(), Status::ok);
    const Bytes header = test_support::read_file(dir.file("empty.aif"));

    const std::vector<double> x = test_support::interleaved_test_signal(50000, 2);
    AiffWriter writer;
    ASSERT_EQ(writer.open(dir.file("w.aif").c_str(), SampleEncoding::pcm_s16, 8000, 2), Status::ok);
    ASSERT_EQ(writer.write(x.data(), 50000), Status::ok);  // more than the writer's buffer holds
    const Bytes partial = test_support::read_file(dir.file("w.aif"));
    ASSERT_GT(partial.size(), header.size());
    EXPECT_TRUE(Bytes(partial.begin(), partial.begin() + static_cast<std::ptrdiff_t>(header.size())) == header);
    ASSERT_EQ(writer.close(), Status::ok);
}

// A writer destroyed while open (by its scope's end, or by a move over it)
// finishes its file as close would: the header's counts and every frame.
TEST(AiffWrite, AWriterDestroyedOpenFinishesItsFile) {
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(300, 2);
    const std::string scoped = dir.file("scoped.aif"), replaced = dir.file("replaced.aif");
    {
        AiffWriter writer;
        ASSERT_EQ(writer.open(scoped.c_str(), SampleEncoding::pcm_s16, 8000, 2), Status::ok);
        ASSERT_EQ(writer.write(x.data(), 300), Status::ok);
    }
    {
        AiffWriter writer;
        ASSERT_EQ(writer.open(replaced.c_str(), SampleEncoding::pcm_s16, 8000, 2), Status::ok);
        ASSERT_EQ(writer.write(x.data(), 300), Status::ok);
        writer = AiffWriter();
        EXPECT_FALSE(writer.is_open());
    }
    const std::string closed = dir.file("closed.aif");
    AiffWriter writer;
    ASSERT_EQ(writer.open(closed.c_str(), SampleEncoding::pcm_s16, 8000, 2), Status::ok);
    ASSERT_EQ(writer.write(x.data(), 300), Status::ok);
    ASSERT_EQ(writer.close(), Status::ok);
    EXPECT_TRUE(test_support::read_file(scoped) == test_support::read_file(closed));
    EXPECT_TRUE(test_support::read_file(replaced) == test_support::read_file(closed));
}

TEST(AiffWrite, FlushLeavesAFileThatReadsBackWhatWasWritten) {
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(300, 2);
    AiffWriter writer;
    ASSERT_EQ(writer.open(dir.file("w.aif").c_str(), SampleEncoding::pcm_s16, 8000, 2), Status::ok);
    ASSERT_EQ(writer.write(x.data(), 123), Status::ok);
    // An open writer refuses another open, makes no file and keeps its own.
    EXPECT_EQ(writer.open(dir.file("other.aif").c_str(), SampleEncoding::pcm_s16, 8000, 2), Status::invalid_argument);
    EXPECT_EQ(writer.open(stdout, SampleEncoding::pcm_s16, 8000, 2), Status::invalid_argument);
    EXPECT_EQ(std::fopen(dir.file("other.aif").c_str(), "rb"), nullptr);
    EXPECT_EQ(writer.frames(), 123);
    ASSERT_EQ(writer.flush(), Status::ok);
    // A copy, as a process that dies now leaves it.
    test_support::write_file(dir.file("copy.aif"), test_support::read_file(dir.file("w.aif")));
    AiffInfo info{};
    ASSERT_EQ(sigkit::probe_aiff(&info, dir.file("copy.aif").c_str()), Status::ok);
    EXPECT_EQ(info.frame_count, 123);
    EXPECT_FALSE(info.truncated);
    ASSERT_EQ(writer.write(x.data() + 246, 177), Status::ok);
    ASSERT_EQ(writer.close(), Status::ok);
    ASSERT_EQ(sigkit::probe_aiff(&info, dir.file("w.aif").c_str()), Status::ok);
    EXPECT_EQ(info.frame_count, 300);
}

// The chunk walk moves from chunk to chunk by seeking on a seekable input:
// a seek that fails there is read_failed (errno set) at open, whatever
// chunks come before the samples, and the reader stays closed.
TEST(AiffRead, ASeekThatFailsInTheChunkWalkIsReadFailed) {
    const Bytes layouts[] = {
        good,
        form("AIFF", cat({chunk("COMM", comm(1, 6, 16)), chunk("NAME", Bytes{'a', 'b', 'c'}), chunk("SSND", ssnd(be16_samples()))})),
    };
    for (const Bytes& bytes : layouts) {
        test_support::FailingBytes input(bytes);
        input.fail_seeks = true;
        AiffReader reader;
        errno = 0;
        EXPECT_EQ(reader.open(input), Status::read_failed);
        EXPECT_EQ(errno, EIO);
        EXPECT_FALSE(reader.is_open());
    }
}

// A read's arguments are checked before anything is read: a missing count,
// a negative one, or no array for a positive one is invalid_argument with
// the count 0, and the frames stay for the next good read.
TEST(AiffRead, BadReadArgumentsReadNothing) {
    TempDir dir;
    test_support::write_file(dir.file("a.aiff"), good);
    AiffReader reader;
    ASSERT_EQ(reader.open(dir.file("a.aiff").c_str()), Status::ok);
    double block[6] = {};
    int64_t got = 7;
    EXPECT_EQ(reader.read(block, 1, nullptr), Status::invalid_argument);
    EXPECT_EQ(reader.read(block, -1, &got), Status::invalid_argument);
    EXPECT_EQ(got, 0);
    got = 7;
    EXPECT_EQ(reader.read(nullptr, 1, &got), Status::invalid_argument);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(reader.read(nullptr, 0, &got), Status::ok);
    EXPECT_EQ(got, 0);
    ASSERT_EQ(reader.read(block, 6, &got), Status::ok);
    EXPECT_EQ(got, 6);
    EXPECT_EQ(std::vector<double>(block, block + 6), expected_doubles(6));
    AiffReader closed;
    got = 7;
    EXPECT_EQ(closed.read(block, 1, &got), Status::invalid_argument);
    EXPECT_EQ(got, 0);
}

TEST(AiffRead, SeekGivesTheFramesOfTheWholeRead) {
    TempDir dir;
    const int channels = 3;
    const int64_t frames = 5000;
    const std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
    for (const auto& w : written) {
        SCOPED_TRACE(sigkit::sample_encoding_name(w.encoding));
        const std::string path = dir.file("s.aif");
        {
            AiffWriter writer;
            sigkit::AiffWriterOptions options;
            options.little_endian = w.little_endian;
            ASSERT_EQ(writer.open(path.c_str(), w.encoding, 8000, channels, options), Status::ok);
            ASSERT_EQ(writer.write(x.data(), frames), Status::ok);
            ASSERT_EQ(writer.close(), Status::ok);
        }
        AiffReader reader;
        ASSERT_EQ(reader.open(path.c_str()), Status::ok);
        const ReadResult whole = read_all(reader);
        ASSERT_EQ(whole.samples.size(), static_cast<std::size_t>(frames * channels));
        for (int64_t at : {int64_t{4999}, int64_t{0}, int64_t{1234}, int64_t{17}, int64_t{4990}}) {
            ASSERT_EQ(reader.seek(at), Status::ok);
            EXPECT_EQ(reader.position(), at);
            double block[20 * channels];
            int64_t got = 0;
            ASSERT_EQ(reader.read(block, 20, &got), Status::ok);
            ASSERT_EQ(got, std::min<int64_t>(20, frames - at));
            EXPECT_EQ(std::memcmp(block, whole.samples.data() + at * channels, got * channels * sizeof(double)), 0);
        }
        EXPECT_EQ(reader.seek(frames), Status::ok);
        double one[channels];
        int64_t got = 1;
        EXPECT_EQ(reader.read(one, 1, &got), Status::ok);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(reader.seek(frames + 1), Status::invalid_argument);
        EXPECT_EQ(reader.seek(-1), Status::invalid_argument);
    }
    test_support::FilledPipe pipe(test_support::read_file(dir.file("s.aif")));
    AiffReader reader;
    ASSERT_EQ(reader.open(pipe.read_end()), Status::ok);
    EXPECT_EQ(reader.seek(0), Status::not_seekable);
}

TEST(AiffRead, ATruncatedFileSeeksWithinItsCompleteFrames) {
    TempDir dir;
    test_support::write_file(dir.file("t.aif"), cut(good, 3));
    AiffReader reader;
    ASSERT_EQ(reader.open(dir.file("t.aif").c_str()), Status::ok);
    EXPECT_EQ(reader.seek(5), Status::invalid_argument);
    ASSERT_EQ(reader.seek(2), Status::ok);
    double x[8];
    int64_t got = 0;
    EXPECT_EQ(reader.read(x, 8, &got), Status::data_truncated);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(reader.read(x, 8, &got), Status::data_truncated);
    EXPECT_EQ(got, 0);
}

}  // namespace

namespace {

// Dither, clamp counts and the peak are the WAV writer's: the same counts,
// and the same doubles read back, for every encoding both hold.
TEST(AiffWrite, DitherAndClampCountsAreTheWavWritersOwn) {
    TempDir dir;
    const int channels = 3;
    const int64_t frames = 3000;
    const std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
    for (const auto& w : written) {
        for (bool dither : {false, true}) {
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(w.encoding)) + (dither ? " dithered" : ""));
            sigkit::AiffWriterOptions aiff_options;
            aiff_options.little_endian = w.little_endian;
            aiff_options.dither = dither;
            aiff_options.dither_seed = 12345;
            sigkit::WavWriterOptions wav_options;
            wav_options.dither = dither ? sigkit::Dither::tpdf : sigkit::Dither::none;
            wav_options.dither_seed = 12345;
            AiffWriter aiff;
            sigkit::WavWriter wav;
            ASSERT_EQ(aiff.open(dir.file("d.aif").c_str(), w.encoding, 8000, channels, aiff_options), Status::ok);
            ASSERT_EQ(wav.open(dir.file("d.wav").c_str(), w.encoding, 8000, channels, wav_options), Status::ok);
            for (int64_t at = 0; at < frames; at += 700) {
                const int64_t n = std::min<int64_t>(700, frames - at);
                ASSERT_EQ(aiff.write(x.data() + at * channels, n), Status::ok);
                ASSERT_EQ(wav.write(x.data() + at * channels, n), Status::ok);
            }
            for (int c = 0; c < channels; ++c) EXPECT_EQ(aiff.clipped_samples(c), wav.clipped_samples(c)) << c;
            EXPECT_EQ(aiff.clipped_samples(), wav.clipped_samples());
            EXPECT_EQ(aiff.input_peak(), wav.input_peak());
            ASSERT_EQ(aiff.close(), Status::ok);
            ASSERT_EQ(wav.close(), Status::ok);
            sigkit::SignalHolder<sigkit::MultiSignal> from_wav;
            ASSERT_EQ(sigkit::read_wav(from_wav.get(), dir.file("d.wav").c_str()), Status::ok);
            AiffReader reader;
            ASSERT_EQ(reader.open(dir.file("d.aif").c_str()), Status::ok);
            const ReadResult r = read_all(reader);
            ASSERT_EQ(r.samples.size(), static_cast<std::size_t>(frames * channels));
            EXPECT_EQ(std::memcmp(r.samples.data(), from_wav->samples, r.samples.size() * sizeof(double)), 0);
        }
    }
}

}  // namespace
