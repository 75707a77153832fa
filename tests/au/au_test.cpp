// Sun/NeXT AU through AudioReader and AudioWriter. The WAV writer is the
// oracle for the samples: an AU file holds the WAV file's sample bytes in
// big-endian order (8-bit PCM signed where WAV's is unsigned), and reads
// back to the WAV file's doubles. Headers are checked byte for byte;
// damaged ones give their status and nothing more.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sigkit/au/au.hpp"
#include "sigkit/audio/audio.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/wav/info.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::AudioFormat;
using sigkit::AudioReader;
using sigkit::AudioWriter;
using sigkit::Status;
using sigkit::SampleEncoding;
using test_support::Bytes;
using test_support::TempDir;

// Each row ties an encoding to the code word expected at header offset 12 and to the bytes one
// sample takes in the file. The sizes the tests expect follow from the last column: 1500 stereo
// frames of pcm_s24 are 1500 * 2 * 3 = 9000 data bytes.
const struct {
    SampleEncoding encoding;
    uint32_t code;
    int bytes;
} encodings[] = {
    {SampleEncoding::mulaw, 1, 1},   {SampleEncoding::pcm_u8, 2, 1},  {SampleEncoding::pcm_s16, 3, 2},
    {SampleEncoding::pcm_s24, 4, 3}, {SampleEncoding::pcm_s32, 5, 4}, {SampleEncoding::float32, 6, 4},
    {SampleEncoding::float64, 7, 8}, {SampleEncoding::alaw, 27, 1},
};

// Each byte is widened to uint32_t before its shift; left as promoted ints, a first byte of 0x80
// or more would not fit after shifting by 24. There is no bounds check, so b must hold at least at
// + 4 bytes.
uint32_t be32(const Bytes& b, std::size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | uint32_t{b[at + 3]};
}

// Overwrites four bytes in place, highest first: the shifts run 24, 16, 8, 0, so 0x7FFFFFF0 is
// stored as 7F FF FF F0. The vector is not grown, so the four bytes must exist already.
void put_be32(Bytes* b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

/// The header sigkit writes with no annotation.
Bytes header(uint32_t size, uint32_t code, uint32_t rate, uint32_t channels, uint32_t offset = 24) {
    Bytes b = {'.', 's', 'n', 'd'};
    // The resize comes before the put_be32 calls because they only overwrite. An offset above 24
    // changes just the offset word; the caller appends the annotation bytes itself.
    b.resize(24);
    put_be32(&b, 4, offset);
    put_be32(&b, 8, size);
    put_be32(&b, 12, code);
    put_be32(&b, 16, rate);
    put_be32(&b, 20, channels);
    return b;
}

/// Every frame of the file at `path` through AudioReader; the open status
/// and the last read's.
struct Read {
    Status open = Status::ok;
    // Stays ok when the open is refused, since nothing is read then; this is why the refused rows
    // in the tables below expect ok here.
    Status last = Status::ok;
    sigkit::AudioInfo info{};
    sigkit::AudioMetadata metadata;
    std::vector<double> samples;
};

// The info is copied before the first sample is read, so frame_count, length_unknown and truncated
// show what the reader knew right after opening.
Read read_path(const std::string& path) {
    Read r;
    AudioReader reader;
    r.open = reader.open(path.c_str());
    if (r.open != Status::ok) return r;
    r.info = reader.info();
    r.metadata = reader.metadata();
    r.last = test_support::read_all(reader, &r.samples, 777);
    return r;
}

// Takes the same steps as read_path, so that a result from a pipe can be compared with one from a
// file field by field. The stream is not closed here.
Read read_stream(std::FILE* stream) {
    Read r;
    AudioReader reader;
    r.open = reader.open(stream);
    if (r.open != Status::ok) return r;
    r.info = reader.info();
    r.metadata = reader.metadata();
    r.last = test_support::read_all(reader, &r.samples, 777);
    return r;
}

// Judges by whether the file opens for reading; the temporary stream closes it again at once.
bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Compares bit patterns rather than values: 0.0 and -0.0 count as different, and a NaN equals an
// identical NaN. The empty case is settled first because data() of an empty vector may be null,
// which memcmp must not be given.
bool same_doubles(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

Status write_signal(const std::string& path, AudioFormat format, SampleEncoding encoding, int channels,
                    const std::vector<double>& x, const sigkit::AudioWriteOptions& options = {}) {
    // The signal borrows x's buffer; the const_cast is there because MultiSignal takes a pointer
    // to non-const samples. The frame count is the sample count divided by channels, so channels
    // must not be 0: 4500 samples in 3 channels are 1500 frames.
    const sigkit::MultiSignal signal{8000, sigkit::wav_encoding_bits(encoding), channels,
                                     static_cast<int64_t>(x.size()) / channels, const_cast<double*>(x.data())};
    return sigkit::write_audio(&signal, path.c_str(), format, encoding, options);
}

TEST(AuFormat, EveryEncodingHoldsTheWavWritersSamplesBigEndian) {
    TempDir dir;
    for (const auto& e : encodings) {
        for (int channels : {1, 2, 3}) {
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(e.encoding)) + " " + std::to_string(channels));
            std::vector<double> x = test_support::interleaved_test_signal(1500, channels);
            const std::string au = dir.file("a.au"), wav = dir.file("a.wav");
            ASSERT_EQ(write_signal(au, AudioFormat::au, e.encoding, channels, x), Status::ok);
            ASSERT_EQ(write_signal(wav, AudioFormat::wav, e.encoding, channels, x), Status::ok);

            const Bytes au_bytes = test_support::read_file(au);
            const std::size_t data = static_cast<std::size_t>(1500 * channels * e.bytes);
            // An exact size, so nothing may follow the samples. Being an ASSERT, it also guards
            // the fixed-length comparisons below from running past the end of au_bytes.
            ASSERT_EQ(au_bytes.size(), 24 + data);
            EXPECT_EQ(Bytes(au_bytes.begin(), au_bytes.begin() + 24),
                      header(static_cast<uint32_t>(data), e.code, 8000, static_cast<uint32_t>(channels)));
            sigkit::WavInfo wav_info{};
            // The WAV header's length is not assumed; probing gives the offset at which the sample
            // bytes begin.
            ASSERT_EQ(sigkit::probe_wav(&wav_info, wav.c_str()), Status::ok);
            const Bytes wav_bytes = test_support::read_file(wav);
            Bytes expected(data);
            for (std::size_t s = 0; s < data / static_cast<std::size_t>(e.bytes); ++s) {
                for (int k = 0; k < e.bytes; ++k) {
                    // Reverses the bytes within each sample. With 3-byte samples, s = 1 fills
                    // expected bytes 3, 4, 5 from WAV data bytes 5, 4, 3; one-byte encodings keep
                    // their order.
                    unsigned char byte = wav_bytes[static_cast<std::size_t>(wav_info.data_offset) +
                                                   s * static_cast<std::size_t>(e.bytes) +
                                                   static_cast<std::size_t>(e.bytes - 1 - k)];
                    // Flipping the top bit turns unsigned 8-bit into signed: the midpoint 0x80
                    // becomes 0x00 and 0xFF becomes 0x7F.
                    if (e.encoding == SampleEncoding::pcm_u8) byte ^= 0x80;
                    expected[s * static_cast<std::size_t>(e.bytes) + static_cast<std::size_t>(k)] = byte;
                }
            }
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), au_bytes.begin() + 24));

            const Read from_au = read_path(au), from_wav = read_path(wav);
            ASSERT_EQ(from_au.open, Status::ok);
            EXPECT_EQ(from_au.last, Status::ok);
            EXPECT_EQ(from_au.info.format, AudioFormat::au);
            EXPECT_EQ(from_au.info.encoding, e.encoding);
            EXPECT_EQ(from_au.info.frame_count, 1500);
            EXPECT_FALSE(from_au.info.length_unknown);
            EXPECT_TRUE(same_doubles(from_au.samples, from_wav.samples));
        }
    }
}

// To a pipe the size stays 0xFFFFFFFF and nothing else changes; such a
// stream reads back to the same doubles from a pipe (frames unknown) and
// from a regular file (frames counted from its size).
TEST(AuFormat, PipesBothWaysWithTheSizeUnknown) {
    TempDir dir;
    std::vector<double> x = test_support::interleaved_test_signal(3000, 2);
    ASSERT_EQ(write_signal(dir.file("a.au"), AudioFormat::au, SampleEncoding::pcm_s24, 2, x), Status::ok);
    const Bytes file_bytes = test_support::read_file(dir.file("a.au"));
    const Read from_file = read_path(dir.file("a.au"));

    test_support::DrainedPipe pipe;
    {
        AudioWriter writer;
        ASSERT_EQ(writer.open(pipe.write_end(), AudioFormat::au, SampleEncoding::pcm_s24, 8000, 2), Status::ok);
        ASSERT_EQ(writer.write(x.data(), 1000), Status::ok);
        ASSERT_EQ(writer.flush(), Status::ok);
        // The first 1000 stereo frames took 2000 doubles, so the rest start at x.data() + 2000.
        // Splitting the signal around a flush must leave no trace: the bytes are compared with
        // those of the file written in one call.
        ASSERT_EQ(writer.write(x.data() + 2000, 2000), Status::ok);
        ASSERT_EQ(writer.close(), Status::ok);
    }
    const Bytes piped = pipe.finish();
    Bytes expected = file_bytes;
    // Offset 8 is the size word, the one place where the piped bytes may differ from the file's.
    put_be32(&expected, 8, 0xFFFFFFFF);
    EXPECT_EQ(piped, expected);

    test_support::FilledPipe in(piped, 1000);
    const Read from_pipe = read_stream(in.read_end());
    ASSERT_EQ(from_pipe.open, Status::ok);
    EXPECT_EQ(from_pipe.last, Status::ok);
    EXPECT_EQ(from_pipe.info.frame_count, -1);
    EXPECT_TRUE(from_pipe.info.length_unknown);
    EXPECT_TRUE(same_doubles(from_pipe.samples, from_file.samples));

    // A part of a frame at the end is left out.
    Bytes ragged = piped;
    // A stereo pcm_s24 frame is 6 bytes, so 18001 data bytes make 3000 frames with one byte over.
    ragged.push_back(0x12);
    test_support::write_file(dir.file("unknown.au"), ragged);
    const Read unknown = read_path(dir.file("unknown.au"));
    ASSERT_EQ(unknown.open, Status::ok);
    EXPECT_EQ(unknown.last, Status::ok);
    EXPECT_EQ(unknown.info.frame_count, 3000);
    // Still set although the frames could be counted, because the header's size word itself gives
    // no length.
    EXPECT_TRUE(unknown.info.length_unknown);
    EXPECT_TRUE(same_doubles(unknown.samples, from_file.samples));
}

TEST(AuFormat, SeeksAreToTheFrame) {
    TempDir dir;
    std::vector<double> x = test_support::interleaved_test_signal(5000, 3);
    // With float64 the samples are stored as the doubles they are, so reads can be compared with x
    // itself, bit for bit.
    ASSERT_EQ(write_signal(dir.file("a.au"), AudioFormat::au, SampleEncoding::float64, 3, x), Status::ok);
    AudioReader reader;
    ASSERT_EQ(reader.open(dir.file("a.au").c_str()), Status::ok);
    // The order mixes jumps forward and back. 5000, one past the last frame, is a valid position.
    for (int64_t frame : {int64_t{4321}, int64_t{0}, int64_t{4999}, int64_t{5000}, int64_t{17}}) {
        ASSERT_EQ(reader.seek(frame), Status::ok);
        std::vector<double> got(9);
        int64_t n = 0;
        ASSERT_EQ(reader.read(got.data(), 3, &n), Status::ok);
        // A read near the end is short but still ok: from 4999 it gives one frame, from 5000 none.
        ASSERT_EQ(n, std::min<int64_t>(3, 5000 - frame));
        EXPECT_TRUE(same_doubles(std::vector<double>(got.begin(), got.begin() + n * 3),
                                 std::vector<double>(x.begin() + frame * 3, x.begin() + (frame + n) * 3)));
    }
    EXPECT_EQ(reader.seek(5001), Status::invalid_argument);
    EXPECT_EQ(reader.seek(-1), Status::invalid_argument);
}

// The annotation is the ICMT tag both ways: NUL-terminated and padded to a
// multiple of 4 bytes when written, read up to its first NUL.
TEST(AuFormat, TheAnnotationIsAnIcmtTag) {
    TempDir dir;
    const std::vector<double> x = {0.0, 0.5, -0.5, 0.25};
    // The offset is 24 plus the text and its NUL, rounded up to a multiple of 4. "abc" needs 4
    // bytes and gives 28; "abcd" needs 5, padded to 8, and gives 32; the 16 characters of the last
    // text need 17, padded to 20, and give 44.
    const struct {
        std::string text;
        uint32_t offset;
    } cases[] = {{"a", 28}, {"abc", 28}, {"abcd", 32}, {"Processed by SoX", 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sigkit::AudioMetadata metadata;
        // Only the first ICMT tag has a place in the file: the INAM tag before it and the second
        // ICMT after it are dropped without an error, and one tag is read back.
        metadata.tags = {{"INAM", "not kept"}, {"ICMT", c.text}, {"ICMT", "second"}};
        sigkit::AudioWriteOptions options;
        options.metadata = &metadata;
        ASSERT_EQ(write_signal(dir.file("a.au"), AudioFormat::au, SampleEncoding::pcm_s16, 1, x, options), Status::ok);
        const Bytes b = test_support::read_file(dir.file("a.au"));
        ASSERT_EQ(b.size(), c.offset + 8u);
        EXPECT_EQ(be32(b, 4), c.offset);
        Bytes annotation(c.text.begin(), c.text.end());
        // The zero fill stands for both the terminating NUL and the padding.
        annotation.resize(c.offset - 24, 0);
        EXPECT_TRUE(std::equal(annotation.begin(), annotation.end(), b.begin() + 24));
        const Read r = read_path(dir.file("a.au"));
        ASSERT_EQ(r.open, Status::ok);
        ASSERT_EQ(r.metadata.tags.size(), 1u);
        EXPECT_EQ(r.metadata.tags[0].id, "ICMT");
        EXPECT_EQ(r.metadata.tags[0].text, c.text);
    }
    // A NUL in the text cannot be written: refused before any file is made.
    sigkit::AudioMetadata bad;
    // The length is passed explicitly because a string built from the literal alone would stop at
    // the NUL and hold just "a".
    bad.tags = {{"ICMT", std::string("a\0b", 3)}};
    EXPECT_FALSE(sigkit::audio_tag_writable(AudioFormat::au, bad.tags[0]));
    EXPECT_TRUE(sigkit::audio_tag_writable(AudioFormat::au, {"ICMT", "fine"}));
    EXPECT_FALSE(sigkit::audio_tag_writable(AudioFormat::au, {"INAM", "fine"}));
    sigkit::AudioWriteOptions options;
    options.metadata = &bad;
    EXPECT_EQ(write_signal(dir.file("refused.au"), AudioFormat::au, SampleEncoding::pcm_s16, 1, x, options),
              Status::invalid_argument);
    EXPECT_FALSE(exists(dir.file("refused.au")));
    // An annotation of NULs alone is no tag.
    Bytes zeros = header(4, 3, 8000, 1, 32);
    zeros.resize(32 + 4, 0);
    test_support::write_file(dir.file("zeros.au"), zeros);
    const Read r = read_path(dir.file("zeros.au"));
    ASSERT_EQ(r.open, Status::ok);
    EXPECT_TRUE(r.metadata.tags.empty());
    EXPECT_EQ(r.samples, std::vector<double>(2, 0.0));
}

// Damaged headers and short files: a status each, and every complete frame
// before the end of a short file.
TEST(AuFormat, BadHeadersGiveTheirStatus) {
    TempDir dir;
    // 16 data bytes of 16-bit stereo are 4 frames of 4 bytes each, the count that the rows below
    // start from.
    Bytes good = header(16, 3, 8000, 2);
    for (int i = 0; i < 16; ++i) good.push_back(static_cast<unsigned char>(i * 8));
    const struct {
        const char* what;
        std::size_t at;  ///< the header word set to `value`; 0 for none
        uint32_t value;
        std::size_t cut;  ///< bytes kept; 0 for all
        Status open;
        Status last;
        int64_t frames;  ///< frames read
    } cases[] = {
        {"a whole file", 0, 0, 0, Status::ok, Status::ok, 4},
        {"cut inside the header", 0, 0, 20, Status::header_truncated, Status::ok, 0},
        {"offset below 24", 4, 20, 0, Status::invalid_header, Status::ok, 0},
        {"offset past the end", 4, 0x7FFFFFF0, 0, Status::header_truncated, Status::ok, 0},
        {"G.721, not decoded", 12, 23, 0, Status::unsupported_encoding, Status::ok, 0},
        {"no channels", 20, 0, 0, Status::invalid_header, Status::ok, 0},
        {"more channels than read", 20, 65536, 0, Status::invalid_header, Status::ok, 0},
        {"a huge channel count", 20, 0xFFFFFFFF, 0, Status::invalid_header, Status::ok, 0},
        {"rate 0", 16, 0, 0, Status::invalid_header, Status::ok, 0},
        {"rate past 2^31 - 1", 16, 0x80000000, 0, Status::invalid_header, Status::ok, 0},
        {"size past the end", 8, 4000, 0, Status::ok, Status::data_truncated, 4},
        {"cut inside a frame", 0, 0, 24 + 14, Status::ok, Status::data_truncated, 3},
        {"a size of a frame and a half", 8, 6, 0, Status::ok, Status::ok, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = good;
        if (c.at != 0) put_be32(&b, c.at, c.value);
        // Cut after the word is set, since put_be32 needs the whole header in place. Keeping 24 +
        // 14 bytes leaves 14 of data: 3 whole frames and 2 bytes of a fourth, hence 3 frames and
        // data_truncated.
        if (c.cut != 0) b.resize(c.cut);
        test_support::write_file(dir.file("bad.au"), b);
        const Read r = read_path(dir.file("bad.au"));
        EXPECT_EQ(r.open, c.open);
        EXPECT_EQ(r.last, c.last);
        EXPECT_EQ(static_cast<int64_t>(r.samples.size()), c.frames * 2);
        // Reached by the row whose size word claims more than the file holds. The flag is expected
        // from the open alone, as r.info was copied before any read.
        if (c.last == Status::data_truncated && c.cut == 0) {
            EXPECT_TRUE(r.info.truncated);
        }
        // The same from a pipe (no size to judge by: the same statuses).
        test_support::FilledPipe pipe(b);
        const Read p = read_stream(pipe.read_end());
        EXPECT_EQ(p.open, c.open);
        EXPECT_EQ(p.last, c.last);
        // The pipe must yield the same complete frames before the same status, not merely fail
        // alike.
        EXPECT_TRUE(same_doubles(p.samples, r.samples));
    }
}

TEST(AuFormat, WriterArgumentsAreCheckedBeforeAnyFile) {
    TempDir dir;
    const struct {
        SampleEncoding encoding;
        int32_t rate;
        int32_t channels;
        Status status;
    } cases[] = {
        {SampleEncoding::ima_adpcm, 8000, 1, Status::unsupported_encoding},
        {SampleEncoding::ms_adpcm, 8000, 1, Status::unsupported_encoding},
        {SampleEncoding::pcm_s16, 0, 1, Status::invalid_signal},
        {SampleEncoding::pcm_s16, 8000, 0, Status::invalid_signal},
        {SampleEncoding::pcm_s16, 8000, 65536, Status::invalid_signal},
    };
    for (const auto& c : cases) {
        AudioWriter writer;
        EXPECT_EQ(writer.open(dir.file("x.au").c_str(), AudioFormat::au, c.encoding, c.rate, c.channels), c.status);
        EXPECT_FALSE(exists(dir.file("x.au")));
        // audio_encoding_writable is not given a rate, so the row refused for its rate of 0 says
        // nothing about it and is passed over.
        if (c.rate > 0) {
            EXPECT_FALSE(sigkit::audio_encoding_writable(AudioFormat::au, c.encoding, c.channels));
        }
    }
    // The whole string is compared, so the order and separators count as well as the names, which
    // are the eight encodings of the table at the top.
    EXPECT_STREQ(sigkit::audio_writable_encodings(AudioFormat::au),
                 "pcm_u8, pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw, alaw");
}

}  // namespace
