#include "sigkit/wav/ima_adpcm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "sigkit/codec/ima_adpcm.hpp"
#include "sigkit/wav/internal/seam.hpp"
#include "sigkit/wav/sample_conversion.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::Status;
using test_support::Bytes;
using test_support::bytes_of;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

void put32(Bytes* b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(Bytes* b, std::size_t at, uint32_t v) {
    (*b)[at] = static_cast<unsigned char>(v);
    (*b)[at + 1] = static_cast<unsigned char>(v >> 8);
}

// The 60-byte header with the given fields and the writer's values for the
// rest.
Bytes ima_header(int32_t rate, uint32_t block_align, uint32_t per_block, uint32_t sample_length,
                 uint32_t data_size) {
    Bytes h = bytes_of({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 20, 0, 0, 0,
                        0x11, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 0, 0,
                        'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0});
    put32(&h, 4, data_size + 52);
    put32(&h, 24, static_cast<uint32_t>(rate));
    put32(&h, 28, static_cast<uint32_t>(static_cast<int64_t>(256) * rate / 505));
    put16(&h, 32, block_align);
    put16(&h, 38, per_block);
    put32(&h, 48, sample_length);
    put32(&h, 56, data_size);
    return h;
}

// What the writer produces for `blocks` blocks at `rate`.
Bytes writer_header(int32_t rate, uint32_t blocks) {
    return ima_header(rate, 256, 505, 505 * blocks + 1, 256 * blocks);
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ImaAdpcmWrite, SilenceGivesTwoZeroBlocksAndDropsThePartialThird) {
    TempDir dir;
    std::vector<double> zeros(1100, 0.0);
    MonoSignal signal{8000, 16, 1100, zeros.data()};
    ASSERT_EQ(sigkit::write_ima_adpcm_mono(&signal, dir.file("z.wav").c_str()), Status::ok);
    // Written out once in full, so that the helper above is checked too.
    const Bytes header = bytes_of({0x52, 0x49, 0x46, 0x46, 0x34, 0x02, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
                                   0x66, 0x6D, 0x74, 0x20, 0x14, 0x00, 0x00, 0x00, 0x11, 0x00, 0x01, 0x00,
                                   0x40, 0x1F, 0x00, 0x00, 0xD7, 0x0F, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00,
                                   0x02, 0x00, 0xF9, 0x01, 0x66, 0x61, 0x63, 0x74, 0x04, 0x00, 0x00, 0x00,
                                   0xF3, 0x03, 0x00, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x02, 0x00, 0x00});
    ASSERT_EQ(header, writer_header(8000, 2));
    EXPECT_EQ(read_file(dir.file("z.wav")), concat(header, Bytes(512, 0)));

    MonoSignal back;
    ASSERT_EQ(sigkit::read_ima_adpcm_mono(&back, dir.file("z.wav").c_str()), Status::ok);
    EXPECT_EQ(back.sample_rate, 8000);
    EXPECT_EQ(back.bits_per_sample, 16);
    ASSERT_EQ(back.sample_count, 1011);
    for (int32_t i = 0; i < 1011; ++i) ASSERT_EQ(back.samples[i], 0.0) << i;
    std::free(back.samples);
}

TEST(ImaAdpcmWrite, FullScaleBlockHoldsOnlyItsHeaderSample) {
    TempDir dir;
    std::vector<double> ones(505, 1.0);
    MonoSignal signal{8000, 16, 505, ones.data()};
    ASSERT_EQ(sigkit::write_ima_adpcm_mono(&signal, dir.file("o.wav").c_str()), Status::ok);
    Bytes block(256, 0);
    block[0] = 0xFF, block[1] = 0x7F;
    EXPECT_EQ(read_file(dir.file("o.wav")), concat(writer_header(8000, 1), block));

    MonoSignal back;
    ASSERT_EQ(sigkit::read_ima_adpcm_mono(&back, dir.file("o.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 506);
    for (int32_t i = 0; i < 505; ++i) ASSERT_EQ(back.samples[i], 0.999969482421875) << i;
    EXPECT_EQ(back.samples[505], 0.0);  // the one sample dwSampleLength counts beyond the blocks
    std::free(back.samples);
}

TEST(ImaAdpcmWrite, StepFromMinusOneToOneFollowsTheStepTable) {
    TempDir dir;
    std::vector<double> x(505, 1.0);
    x[0] = -1.0;
    MonoSignal signal{8000, 16, 505, x.data()};
    ASSERT_EQ(sigkit::write_ima_adpcm_mono(&signal, dir.file("s.wav").c_str()), Status::ok);
    Bytes block(256, 0);
    const Bytes start = bytes_of({0x00, 0x80, 0x00, 0x00, 0x77, 0x77, 0x77, 0x77, 0x77, 0x17});
    std::copy(start.begin(), start.end(), block.begin());
    EXPECT_EQ(read_file(dir.file("s.wav")), concat(writer_header(8000, 1), block));

    // The decoder retraces the encoder's predictor: eleven codes of 7 with
    // the step growing by eight table entries each, then the clamp.
    const int32_t trace[] = {-32768, -32757, -32727, -32664, -32528, -32235, -31604,
                             -30247, -27337, -21101, -7729,  20937,  32767};
    MonoSignal back;
    ASSERT_EQ(sigkit::read_ima_adpcm_mono(&back, dir.file("s.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 506);
    for (int32_t i = 0; i < 505; ++i) {
        ASSERT_EQ(back.samples[i] * 32768.0, i < 13 ? trace[i] : 32767) << i;
    }
    EXPECT_EQ(back.samples[505], 0.0);
    std::free(back.samples);

    // The step index path, which only the coder's state shows: up by 8 to
    // 88 over samples 1 to 11, then down by 1 per sample to 0 at sample 99.
    sigkit::ImaState state{-32768, 0};
    for (int32_t i = 1; i < 505; ++i) {
        const uint32_t code = sigkit::ima_encode(&state, 32767);
        SCOPED_TRACE(i);
        EXPECT_EQ(code, i <= 11 ? 7u : i == 12 ? 1u : 0u);
        const int32_t expected_index = i <= 11 ? 8 * i : std::max(0, 88 - (i - 11));
        EXPECT_EQ(state.step_index, expected_index);
        if (i == 12) {
            EXPECT_EQ(state.predictor, 32767);  // 33223 before the clamp
        }
    }
}

TEST(ImaAdpcmWrite, StepIndexRunsOnIntoTheNextBlock) {
    // Silence until the last sample of the first block jumps to full scale:
    // code 7 raises the index to 8, and the second block header carries it.
    TempDir dir;
    std::vector<double> x(1010, 0.0);
    x[504] = 1.0;
    x[505] = 0.5;
    MonoSignal signal{8000, 16, 1010, x.data()};
    ASSERT_EQ(sigkit::write_ima_adpcm_mono(&signal, dir.file("r.wav").c_str()), Status::ok);
    const Bytes file = read_file(dir.file("r.wav"));
    ASSERT_EQ(file.size(), 60u + 512u);
    EXPECT_EQ(file[60 + 255], 0x70);  // sample 504's code in the high four bits
    EXPECT_EQ(file[60 + 256], 0x00);  // 0.5 is 16384, low byte first
    EXPECT_EQ(file[60 + 257], 0x40);
    EXPECT_EQ(file[60 + 258], 8);     // step index carried over
    EXPECT_EQ(file[60 + 259], 0);     // reserved
}

TEST(ImaAdpcmWrite, FewerThan505SamplesGiveTheHeaderAlone) {
    TempDir dir;
    std::vector<double> x(504, 0.75);
    const Bytes expected = writer_header(44100, 0);
    for (int32_t n = 0; n <= 504; ++n) {
        SCOPED_TRACE(n);
        MonoSignal signal{44100, 16, n, n ? x.data() : nullptr};
        ASSERT_EQ(sigkit::write_ima_adpcm_mono(&signal, dir.file("h.wav").c_str()), Status::ok);
        ASSERT_EQ(read_file(dir.file("h.wav")), expected);
    }
    MonoSignal back;
    ASSERT_EQ(sigkit::read_ima_adpcm_mono(&back, dir.file("h.wav").c_str()), Status::ok);
    EXPECT_EQ(back.sample_rate, 44100);
    ASSERT_EQ(back.sample_count, 1);
    EXPECT_EQ(back.samples[0], 0.0);
    std::free(back.samples);
}

TEST(ImaAdpcmWrite, ByteRateIsRoundedDownWithoutOverflow) {
    struct Case {
        int32_t rate;
        int32_t byte_rate;
    };
    const Case cases[] = {{8000, 4055},
                          {44100, 22355},
                          {48000, 24332},
                          {-8000, -4055},  // the quotient truncates toward zero
                          // 256 * rate passes 2^31 from 2^23 on: the product is formed in 64 bits.
                          {8388608, 4252442},
                          {std::numeric_limits<int32_t>::max(), 1088625373}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        MonoSignal signal{c.rate, 16, 0, nullptr};
        ASSERT_EQ(sigkit::write_ima_adpcm_mono(&signal, dir.file("b.wav").c_str()), Status::ok);
        const Bytes file = read_file(dir.file("b.wav"));
        ASSERT_EQ(file.size(), 60u);
        const uint32_t field = file[28] | file[29] << 8 | file[30] << 16 | static_cast<uint32_t>(file[31]) << 24;
        EXPECT_EQ(static_cast<int32_t>(field), c.byte_rate);
    }
}

TEST(ImaAdpcmWrite, RoundTripGivesTheEncodersReconstruction) {
    // A sweep with values beyond full scale and NaNs, over three blocks and
    // a partial fourth: the reader must retrace the writer's predictor.
    const int32_t n = 3 * 505 + 200;
    std::vector<double> x(n);
    for (int32_t i = 0; i < n; ++i) x[i] = 1.3 * std::sin(0.00002 * i * i);
    x[7] = std::nan("");
    x[505] = std::numeric_limits<double>::infinity();
    x[1010] = -2.0;
    MonoSignal signal{22050, 16, n, x.data()};
    TempDir dir;
    ASSERT_EQ(sigkit::write_ima_adpcm_mono(&signal, dir.file("w.wav").c_str()), Status::ok);
    MonoSignal back;
    ASSERT_EQ(sigkit::read_ima_adpcm_mono(&back, dir.file("w.wav").c_str()), Status::ok);
    ASSERT_EQ(back.sample_count, 3 * 505 + 1);
    EXPECT_EQ(back.sample_rate, 22050);

    sigkit::ImaState state{0, 0};
    for (int32_t b = 0; b < 3; ++b) {
        for (int32_t i = 0; i < 505; ++i) {
            const int32_t s = sigkit::sample_to_pcm16(x[505 * b + i]);
            if (i == 0) {
                state.predictor = s;
            } else {
                sigkit::ima_encode(&state, s);
            }
            ASSERT_EQ(back.samples[505 * b + i] * 32768.0, state.predictor) << b << " " << i;
        }
    }
    EXPECT_EQ(back.samples[3 * 505], 0.0);
    std::free(back.samples);
}

// Two hand-made blocks of three samples, nBlockAlign 5:
//   block A: header 4096 with step index 0, then the codes 7 and 0;
//   block B: header -4096 with step index 88, then the codes 15 and 8,
//   both driving the predictor into the lower clamp.
const double block_a[] = {4096, 4107, 4109};
const double block_b[] = {-4096, -32768, -32768};
Bytes two_small_blocks(uint32_t sample_length, uint32_t data_size = 10, int b_index = 88) {
    Bytes f = ima_header(8000, 5, 3, sample_length, data_size);
    const Bytes blocks = bytes_of({0x00, 0x10, 0x00, 0x00, 0x07, 0x00, 0xF0, b_index, 0x00, 0x8F});
    return concat(f, blocks);
}

struct ReadCase {
    const char* what;
    Bytes file;
    Status status;
    std::vector<double> samples;  // times 32768
};

void expect_read(const ReadCase& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.file("r.wav"), c.file);
    MonoSignal back{-1, -1, -1, nullptr};
    EXPECT_EQ(sigkit::read_ima_adpcm_mono(&back, dir.file("r.wav").c_str()), c.status);
    ASSERT_EQ(back.sample_count, static_cast<int32_t>(c.samples.size()));
    const bool refused = c.status == Status::invalid_header;  // an empty record
    EXPECT_EQ(back.sample_rate, refused ? 0 : 8000);
    EXPECT_EQ(back.bits_per_sample, refused ? 0 : 16);
    for (std::size_t i = 0; i < c.samples.size(); ++i) EXPECT_EQ(back.samples[i] * 32768.0, c.samples[i]) << i;
    std::free(back.samples);
}

std::vector<double> both_blocks(std::size_t trailing_zeros = 0) {
    std::vector<double> v(block_a, block_a + 3);
    v.insert(v.end(), block_b, block_b + 3);
    v.insert(v.end(), trailing_zeros, 0.0);
    return v;
}

TEST(ImaAdpcmRead, BlockGeometryComesFromTheHeader) {
    Bytes partial_block = two_small_blocks(6, 13);
    partial_block.insert(partial_block.end(), {0x12, 0x34, 0x56});
    Bytes neg_align = two_small_blocks(7);
    put16(&neg_align, 32, 0xFFFB);  // -5
    Bytes neg_per_block = two_small_blocks(7);
    put16(&neg_per_block, 38, 0x8003);  // -32765
    Bytes zero_per_block = two_small_blocks(2);
    put16(&zero_per_block, 38, 0);
    // Each block is its 4-byte header alone, so the second block header is
    // 07 00 F0 xx: the sample 7 with a step index that does not matter.
    Bytes one_per_block = two_small_blocks(3, 8);
    put16(&one_per_block, 32, 4);
    put16(&one_per_block, 38, 1);
    // nBlockAlign 256 only counts the blocks (512 / 256 = 2); wSamplesPerBlock
    // says how many bytes each takes, so the two are read back to back and
    // the filler after them is never read.
    Bytes wide_align = two_small_blocks(6, 512);
    put16(&wide_align, 32, 256);
    wide_align.resize(60 + 512, 0xEE);

    const ReadCase cases[] = {
        {"the writer's extra sample stays 0.0", two_small_blocks(7), Status::ok, both_blocks(1)},
        {"fewer samples declared than decoded", two_small_blocks(4), Status::ok, {4096, 4107, 4109, -4096}},
        {"no samples declared", two_small_blocks(0), Status::ok, {}},
        {"a trailing partial block is ignored", partial_block, Status::ok, both_blocks()},
        {"negative nBlockAlign decodes nothing", neg_align, Status::ok, std::vector<double>(7, 0.0)},
        {"negative wSamplesPerBlock decodes nothing", neg_per_block, Status::ok, std::vector<double>(7, 0.0)},
        {"wSamplesPerBlock 0, as read_wav, is refused", zero_per_block, Status::invalid_header, {}},
        {"one sample per block", one_per_block, Status::ok, {4096, 7, 0}},
        {"blocks counted by nBlockAlign, read by wSamplesPerBlock", wide_align, Status::ok, both_blocks()},
    };
    for (const ReadCase& c : cases) expect_read(c);
}

TEST(ImaAdpcmRead, TheWritersFilesReadTheSameFromAPipeAndWithAStreamingSize) {
    TempDir dir;
    for (int32_t count : {100, 505, 1234}) {
        SCOPED_TRACE(count);
        std::vector<double> x(static_cast<std::size_t>(count));
        for (int32_t i = 0; i < count; ++i) x[static_cast<std::size_t>(i)] = std::sin(0.01 * i) * 0.7;
        const MonoSignal s{8000, 16, count, x.data()};
        ASSERT_EQ(sigkit::write_ima_adpcm_mono(&s, dir.file("w.wav").c_str()), Status::ok);
        sigkit::SignalHolder<MonoSignal> from_file;
        ASSERT_EQ(sigkit::read_ima_adpcm_mono(from_file.get(), dir.file("w.wav").c_str()), Status::ok);
        const Bytes bytes = read_file(dir.file("w.wav"));

        // Through a pipe, where whether bytes follow a data size of 0 is
        // found by reading, not from the file's length.
        test_support::FilledPipe pipe(bytes);
        sigkit::SignalHolder<MonoSignal> piped;
        ASSERT_EQ(sigkit::read_ima_adpcm_mono(piped.get(), pipe.path().c_str()), Status::ok);
        ASSERT_EQ(piped->sample_count, from_file->sample_count);
        EXPECT_TRUE(std::equal(piped->samples, piped->samples + piped->sample_count, from_file->samples));

        // The data size a writer that could not go back leaves: the fact
        // count, one more than the blocks hold, still stands.
        Bytes streaming = bytes;
        put32(&streaming, 56, 0xFFFFFFFF);
        write_file(dir.file("streaming.wav"), streaming);
        sigkit::SignalHolder<MonoSignal> to_end;
        ASSERT_EQ(sigkit::read_ima_adpcm_mono(to_end.get(), dir.file("streaming.wav").c_str()), Status::ok);
        ASSERT_EQ(to_end->sample_count, from_file->sample_count);
        EXPECT_TRUE(std::equal(to_end->samples, to_end->samples + to_end->sample_count, from_file->samples));
    }
}

// A decode asked for no frames (or a block too short for its header)
// writes nothing and counts nothing.
TEST(ImaAdpcmRead, ADecodeOfNoFramesWritesNothing) {
    unsigned char block[256];
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<unsigned char>(i * 37 + 11);
    block[2] = 20;  // a step index within 0 .. 88
    const double untouched = -7.0;
    const struct {
        const char* what;
        std::size_t size;
        int64_t samples;
    } mono[] = {{"0 samples", 256, 0}, {"-1 samples", 256, -1}, {"3 bytes", 3, 505}, {"no bytes", 0, 505}};
    for (const auto& c : mono) {
        std::vector<double> out(600, untouched);
        EXPECT_EQ(sigkit::decode_ima_mono(block, c.size, c.samples, out.data()), 0) << c.what;
        EXPECT_EQ(std::count(out.begin(), out.end(), untouched), 600) << c.what;
    }
    for (int32_t channels : {1, 2, 8}) {
        for (int32_t frames : {0, -1}) {
            std::vector<double> out(64, untouched);
            sigkit::decode_ima_adpcm_block(block, channels, frames, out.data());
            EXPECT_EQ(std::count(out.begin(), out.end(), untouched), 64) << channels << " " << frames;
        }
    }
    // One frame: the headers' samples alone.
    std::vector<double> out(4, untouched);
    sigkit::decode_ima_adpcm_block(block, 2, 1, out.data());
    EXPECT_EQ(out[0] * 32768, static_cast<int16_t>(block[0] | block[1] << 8));
    EXPECT_EQ(out[1] * 32768, static_cast<int16_t>(block[4] | block[5] << 8));
    EXPECT_EQ(out[2], untouched);
}

TEST(ImaAdpcmRead, StepIndexAbove88IsTakenAs88) {
    for (int index : {89, 100, 255}) {
        SCOPED_TRACE(index);
        expect_read({"clamped step index", two_small_blocks(6, 10, index), Status::ok, both_blocks()});
    }
}

TEST(ImaAdpcmRead, ShortFilesKeepTheSamplesDecodedAndInventNone) {
    auto cut = [](Bytes f, std::size_t data_bytes) {
        f.resize(60 + data_bytes);
        return f;
    };
    // A data size of -2^31 over nBlockAlign -1: 2^31 blocks, computed
    // without overflow, of which the file holds two.
    auto wrapped = [](uint32_t sample_length) {
        Bytes f = two_small_blocks(sample_length, 0x80000000u);
        put16(&f, 32, 0xFFFF);
        return f;
    };

    const ReadCase cases[] = {
        {"ends inside the second block's codes", cut(two_small_blocks(7), 9), Status::data_truncated,
         {4096, 4107, 4109, -4096}},
        {"ends inside the second block header", cut(two_small_blocks(7), 7), Status::data_truncated,
         {4096, 4107, 4109}},
        {"ends inside the first block's codes", cut(two_small_blocks(7), 4), Status::data_truncated, {4096}},
        {"ends right after the header", cut(two_small_blocks(7), 0), Status::data_truncated, {}},
        // Samples past the count would be dropped, so the bytes that hold
        // them are not missed.
        {"ends after the samples declared", cut(two_small_blocks(4), 9), Status::ok, {4096, 4107, 4109, -4096}},
        {"ends one byte before them", cut(two_small_blocks(5), 9), Status::data_truncated,
         {4096, 4107, 4109, -4096}},
        {"no samples declared, no bytes present", cut(two_small_blocks(0), 0), Status::ok, {}},
        // Ten bytes after the header hold at most 2 * 10 + 1 samples.
        {"count at the limit of the bytes", two_small_blocks(21), Status::ok, both_blocks(15)},
        {"count one beyond the bytes", two_small_blocks(22), Status::data_truncated, both_blocks()},
        {"count 2^31 - 1 in a tiny file", two_small_blocks(0x7FFFFFFFu), Status::data_truncated, both_blocks()},
        {"count 2^32 - 1 in a tiny file", two_small_blocks(0xFFFFFFFFu), Status::data_truncated, both_blocks()},
        {"2^31 blocks, two of them declared", wrapped(6), Status::ok, both_blocks()},
        {"2^31 blocks, a third one declared", wrapped(7), Status::data_truncated, both_blocks()},
    };
    for (const ReadCase& c : cases) expect_read(c);
}

// A file of the writer: two blocks of a sweep that runs into both clamps,
// and the record it reads back to.
struct WriterFile {
    Bytes bytes;
    std::vector<double> samples;  // 1011: the two blocks, then 0.0
};

const WriterFile& writer_file() {
    static const WriterFile file = [] {
        std::vector<double> x(1010);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 1.2 * std::sin(0.001 * i * i);
        MonoSignal signal{8000, 16, 1010, x.data()};
        TempDir dir;
        EXPECT_EQ(sigkit::write_ima_adpcm_mono(&signal, dir.file("w.wav").c_str()), Status::ok);
        WriterFile f{read_file(dir.file("w.wav")), {}};
        MonoSignal back;
        EXPECT_EQ(sigkit::read_ima_adpcm_mono(&back, dir.file("w.wav").c_str()), Status::ok);
        f.samples.assign(back.samples, back.samples + back.sample_count);
        std::free(back.samples);
        return f;
    }();
    return file;
}

struct Read {
    Status status;
    std::vector<double> samples;
};

Read read_bytes(const Bytes& file) {
    TempDir dir;
    write_file(dir.file("g.wav"), file);
    MonoSignal back{-7, -7, -7, nullptr};
    Read r{sigkit::read_ima_adpcm_mono(&back, dir.file("g.wav").c_str()), {}};
    if (back.sample_count > 0) r.samples.assign(back.samples, back.samples + back.sample_count);
    std::free(back.samples);
    return r;
}

TEST(ImaAdpcmRead, OtherBlockGeometriesOverTheWritersBlocks) {
    // The writer's two 256-byte blocks of 505 samples, read with another
    // nBlockAlign (which only counts the blocks: data size / nBlockAlign) or
    // another wSamplesPerBlock (which sets how many samples, and so how
    // many bytes, each block takes). dwSampleLength stays 1011.
    const WriterFile& w = writer_file();
    const std::vector<double>& full = w.samples;
    auto prefix_then_zeros = [&](std::size_t kept) {
        std::vector<double> v(full.begin(), full.begin() + static_cast<long>(kept));
        v.resize(1011, 0.0);
        return v;
    };
    // 504 samples a block also take 256 bytes: each block loses its last
    // sample and the second one moves up by one position.
    std::vector<double> per_504(full.begin(), full.begin() + 504);
    per_504.insert(per_504.end(), full.begin() + 505, full.begin() + 1009);
    per_504.resize(1011, 0.0);
    // One sample a block: each block is a 4-byte header alone, so the
    // second "block" is the first four code bytes.
    std::vector<double> per_1(1011, 0.0);
    per_1[0] = full[0];
    per_1[1] = static_cast<int16_t>(w.bytes[64] | (w.bytes[65] << 8)) / 32768.0;

    struct Case {
        const char* what;
        std::size_t offset;  // of the 16-bit field
        uint32_t value;
        Status status;
        std::vector<double> samples;  // empty: see `prefix` below
        std::size_t prefix;           // with samples empty: this many equal `full`, of `count`
        int32_t count;
    };
    const Case cases[] = {
        {"nBlockAlign 0", 32, 0, Status::invalid_header, {}, 0, 0},
        // 512 blocks declared, two present: the third block's header is missing.
        {"nBlockAlign 1", 32, 1, Status::data_truncated, {}, 1010, 1010},
        {"nBlockAlign 255", 32, 255, Status::ok, full, 0, 1011},
        {"nBlockAlign 256", 32, 256, Status::ok, full, 0, 1011},
        {"nBlockAlign 257, one block", 32, 257, Status::ok, prefix_then_zeros(505), 0, 1011},
        {"nBlockAlign 32768, negative", 32, 32768, Status::ok, std::vector<double>(1011, 0.0), 0, 1011},
        {"nBlockAlign 65535, negative", 32, 65535, Status::ok, std::vector<double>(1011, 0.0), 0, 1011},
        {"wSamplesPerBlock 0", 38, 0, Status::invalid_header, {}, 0, 0},
        {"wSamplesPerBlock 1", 38, 1, Status::ok, per_1, 0, 1011},
        {"wSamplesPerBlock 504", 38, 504, Status::ok, per_504, 0, 1011},
        {"wSamplesPerBlock 505", 38, 505, Status::ok, full, 0, 1011},
        // 257 bytes a block: the first block takes a byte of the second,
        // which then ends 3 code bytes short of its samples.
        {"wSamplesPerBlock 506", 38, 506, Status::data_truncated, {}, 505, 1009},
        {"wSamplesPerBlock 32768, negative", 38, 32768, Status::ok, std::vector<double>(1011, 0.0), 0, 1011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = w.bytes;
        put16(&file, c.offset, c.value);
        const Read r = read_bytes(file);
        EXPECT_EQ(r.status, c.status);
        ASSERT_EQ(r.samples.size(), static_cast<std::size_t>(c.count));
        if (!c.samples.empty()) {
            EXPECT_EQ(r.samples, c.samples);
        } else {
            EXPECT_TRUE(std::equal(full.begin(), full.begin() + static_cast<long>(c.prefix), r.samples.begin()));
        }
        for (double x : r.samples) {
            ASSERT_TRUE(x >= -1.0 && x < 1.0 && x * 32768.0 == std::floor(x * 32768.0)) << x;
        }
    }
}

TEST(ImaAdpcmRead, StepIndexBytesAbove88ReadAs88) {
    // The second block of a writer's file with its step index set to 88 and
    // beyond: the first block is untouched, and 89 and 255 decode as 88 does.
    const WriterFile& w = writer_file();
    auto with_index = [&](int index) {
        Bytes file = w.bytes;
        file[60 + 256 + 2] = static_cast<unsigned char>(index);
        return read_bytes(file);
    };
    const Read at_88 = with_index(88);
    ASSERT_EQ(at_88.status, Status::ok);
    ASSERT_EQ(at_88.samples.size(), 1011u);
    EXPECT_TRUE(std::equal(w.samples.begin(), w.samples.begin() + 505, at_88.samples.begin()));
    EXPECT_NE(at_88.samples, w.samples);
    for (int index : {89, 255}) {
        SCOPED_TRACE(index);
        const Read r = with_index(index);
        EXPECT_EQ(r.status, Status::ok);
        EXPECT_EQ(r.samples, at_88.samples);
    }
}

TEST(ImaAdpcmRead, BlockAlignZeroIsReportedWithAnEmptyRecord) {
    Bytes file = two_small_blocks(7);
    put16(&file, 32, 0);
    TempDir dir;
    write_file(dir.file("z.wav"), file);
    static double dummy;
    MonoSignal back{-7, -7, -7, &dummy};
    EXPECT_EQ(sigkit::read_ima_adpcm_mono(&back, dir.file("z.wav").c_str()), Status::invalid_header);
    EXPECT_EQ(back.sample_rate, 0);
    EXPECT_EQ(back.bits_per_sample, 0);
    EXPECT_EQ(back.sample_count, 0);
    EXPECT_EQ(back.samples, nullptr);
}

}  // namespace

namespace {

TEST(ImaAdpcmEncoder, RemaindersEqualToTheirThresholdsSetTheirBits) {
    // Worked out by hand from the rule, at step index 10: step 19, step/2 =
    // 9, step/4 = 4 (shifts), step/8 = 2. The difference d = s - predictor
    // sets 4 when d >= 19, then 2 when the remainder >= 9, then 1 when the
    // remainder >= 4; the reconstruction moves by 2 plus the parts set, and
    // the index moves by the index table's entry for the code.
    struct Case {
        const char* what;
        int32_t predictor, s;
        uint32_t code;
        int32_t predictor_after, index_after;
    };
    const Case cases[] = {
        {"d = step", 0, 19, 4, 21, 12},
        {"d = step - 1: 9 and then 9 >= 4", 0, 18, 3, 15, 9},
        {"d = step / 2", 0, 9, 2, 11, 9},
        {"d = step / 2 - 1: only the quarter", 0, 8, 1, 6, 9},
        {"d = step / 4", 0, 4, 1, 6, 9},
        {"d = step / 4 - 1: nothing", 0, 3, 0, 2, 9},
        {"d = step + step / 2", 0, 28, 6, 30, 16},
        {"d = step + step / 2 + step / 4", 0, 32, 7, 34, 18},
        {"d = step / 2 + step / 4", 0, 13, 3, 15, 9},
        {"d = -step", 0, -19, 12, -21, 12},
        {"d = -step / 4, from 100", 100, 96, 9, 94, 9},
        {"d = step from -32768", -32768, -32749, 4, -32747, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sigkit::ImaState state{c.predictor, 10};
        ASSERT_EQ(sigkit::ima_step_table[10], 19);
        EXPECT_EQ(sigkit::ima_encode(&state, c.s), c.code);
        EXPECT_EQ(state.predictor, c.predictor_after);
        EXPECT_EQ(state.step_index, c.index_after);
    }
}

}  // namespace
