// MP3, Ogg Vorbis and Opus through the audio interface, against ffmpeg
// decoding the same files: frame counts with the encoder's delay and
// padding removed, the doubles, exact seeks, pipes, chained Ogg streams,
// and files cut short or followed by junk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sigkit/audio/audio.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/process.hpp"

namespace {

using sigkit::AudioFormat;
using sigkit::Status;
using test_support::Bytes;
using test_support::read_all;

std::string fixture(const std::string& name) { return std::string(SIGKIT_LOSSY_FIXTURES) + "/" + name; }

/// A fixture (tests/audio/fixtures/README lists how each was made), what
/// it holds, and how far ffmpeg's decoding of it may stray.
struct LossyCase {
    const char* name;
    AudioFormat format;
    int32_t channels;
    int32_t rate;
    int64_t frames;  ///< the encoder's input, in frames at `rate`
    bool built;
    /// ffmpeg's decoder for the comparison, with its options.
    std::vector<std::string> peer;
    /// The largest difference allowed from ffmpeg's decoding (see below).
    double tolerance;
    /// Frames ffmpeg leaves off the end (see below).
    int64_t peer_short;
};

// The peer. MP3: ffmpeg's own float decoder (mp3float), which cuts the
// LAME tag's delay and padding as libmpg123 does; without the tag neither
// cuts anything. Vorbis: ffmpeg's own float decoder (its libvorbis wrapper
// hands out 16-bit samples). Opus: libopus, the decoder libopusfile runs,
// asked for floats (it gives 16-bit samples otherwise).
//
// Tolerances. MP3: libmpg123 and mp3float are two decoders (their own
// dequantisation and synthesis filter bank, both in float); they agree to
// 2e-6 of full scale on these files, and 1e-5 is still below a 16-bit
// step. Vorbis: the same packets through two float inverse transforms
// agree to a few float ulps (3e-7 here); 1e-6. Opus: the same library on
// both sides, with the header's gain applied by each: 1e-6.
//
// ffmpeg ends every Ogg Vorbis stream half a short block (128 frames
// here at 44.1 kHz, 256 at 22.05 kHz) before its last granule position
// says, which is the encoder's input length and what libvorbisfile keeps:
// the comparison covers the frames ffmpeg gives.
const LossyCase lossy_cases[] = {
    {"stereo_lame.mp3", AudioFormat::mp3, 2, 44100, 22050, SIGKIT_TEST_HAVE_MPG123, {}, 1e-5, 0},
    {"mono_id3.mp3", AudioFormat::mp3, 1, 22050, 8820, SIGKIT_TEST_HAVE_MPG123, {}, 1e-5, 0},
    // No Xing/LAME tag: the delay is not known, so nothing is cut and the
    // count is every decoded frame (21 MPEG frames of 1152), as ffmpeg.
    {"stereo_no_xing.mp3", AudioFormat::mp3, 2, 44100, 21 * 1152, SIGKIT_TEST_HAVE_MPG123, {}, 1e-5, 0},
    // MPEG-2.5 (8 and 11.025 kHz, MPEG frames of 576), with a LAME tag and
    // without one (12 MPEG frames).
    {"mono_8k.mp3", AudioFormat::mp3, 1, 8000, 4800, SIGKIT_TEST_HAVE_MPG123, {}, 1e-5, 0},
    {"stereo_11k_no_xing.mp3", AudioFormat::mp3, 2, 11025, 12 * 576, SIGKIT_TEST_HAVE_MPG123, {}, 1e-5, 0},
    {"stereo.ogg", AudioFormat::ogg_vorbis, 2, 44100, 22050, SIGKIT_TEST_HAVE_VORBISFILE, {}, 1e-6, 128},
    {"mono.ogg", AudioFormat::ogg_vorbis, 1, 22050, 8820, SIGKIT_TEST_HAVE_VORBISFILE, {}, 1e-6, 256},
    // Two streams one after the other (chained), of the same layout: ffmpeg
    // cuts inside the chain, so it is compared with its first stream below.
    {"chained_stereo.ogg", AudioFormat::ogg_vorbis, 2, 44100, 22050 + 13230, SIGKIT_TEST_HAVE_VORBISFILE,
     {"none"}, 0.0, 0},
    {"stereo.opus", AudioFormat::opus, 2, 48000, 24000, SIGKIT_TEST_HAVE_OPUSFILE, {"-c:a", "libopus", "-request_sample_fmt", "flt"}, 1e-6, 0},
    // Encoded from 16 kHz: Opus decodes at 48 kHz, three times the frames.
    {"mono_16k.opus", AudioFormat::opus, 1, 48000, 3 * 6400, SIGKIT_TEST_HAVE_OPUSFILE, {"-c:a", "libopus", "-request_sample_fmt", "flt"}, 1e-6, 0},
};

std::string case_name(const testing::TestParamInfo<LossyCase>& info) {
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

/// ffmpeg's decoding of `path` as interleaved doubles.
std::vector<double> ffmpeg_decode(const std::string& path, const std::vector<std::string>& decoder) {
    std::vector<std::string> argv{SIGKIT_FFMPEG, "-nostdin", "-v", "error"};
    argv.insert(argv.end(), decoder.begin(), decoder.end());
    argv.insert(argv.end(), {"-i", path, "-f", "f64le", "-"});
    const test_support::ProcessResult result = test_support::run_process(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<double> samples(result.out.size() / sizeof(double));
    std::memcpy(samples.data(), result.out.data(), samples.size() * sizeof(double));
    return samples;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double largest = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

bool same(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

class LossyFile : public testing::TestWithParam<LossyCase> {
protected:
    void SetUp() override {
        if (!GetParam().built) GTEST_SKIP() << "built without the format's library";
    }

    /// The whole file read from its path.
    std::vector<double> whole() {
        sigkit::AudioReader reader;
        EXPECT_EQ(reader.open(fixture(GetParam().name).c_str()), Status::ok);
        std::vector<double> samples;
        EXPECT_EQ(read_all(reader, &samples), Status::ok);
        return samples;
    }
};

TEST_P(LossyFile, HoldsTheEncodersInputAndDecodesAsFfmpeg) {
    const LossyCase& c = GetParam();
    sigkit::AudioInfo info{};
    ASSERT_EQ(sigkit::probe_audio(&info, fixture(c.name).c_str()), Status::ok);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.encoding, sigkit::SampleEncoding::float32);
    EXPECT_EQ(info.channel_count, c.channels);
    EXPECT_EQ(info.sample_rate, c.rate);
    EXPECT_EQ(info.frame_count, c.frames);
    EXPECT_FALSE(info.length_unknown);

    const std::vector<double> ours = whole();
    EXPECT_EQ(static_cast<int64_t>(ours.size()), c.frames * c.channels);
#ifdef SIGKIT_FFMPEG
    if (c.peer.size() == 1 && c.peer[0] == "none") return;
    const std::vector<double> theirs = ffmpeg_decode(fixture(c.name), c.peer);
    EXPECT_EQ(static_cast<int64_t>(theirs.size()), (c.frames - c.peer_short) * c.channels);
    EXPECT_LE(largest_difference(ours, theirs), c.tolerance);
#endif
}

// A seek lands on the frame asked for: what follows is what a read from the
// start gives there, to the last bit for Vorbis (libvorbisfile decodes the
// page before the target again, which rebuilds the overlap exactly).
// MP3: a seek to 0 starts a new decoder, which gives the first read's
// samples to the bit; elsewhere libmpg123 starts decoding a few MPEG frames
// early and its filter bank settles to within a float ulp or two (1e-6).
// Opus: see below.
TEST_P(LossyFile, SeeksToTheFrame) {
    const LossyCase& c = GetParam();
    const std::vector<double> all = whole();
    sigkit::AudioReader reader;
    ASSERT_EQ(reader.open(fixture(c.name).c_str()), Status::ok);
    const double tolerance = c.format == AudioFormat::mp3 ? 1e-6 : 0.0;
    for (int64_t target : {c.frames / 2, int64_t{0}, int64_t{1}, int64_t{1151}, int64_t{1152}, int64_t{4000},
                           c.frames - 300, c.frames - 1, c.frames, int64_t{577}}) {
        ASSERT_EQ(reader.seek(target), Status::ok) << target;
        EXPECT_EQ(reader.position(), target);
        std::vector<double> got(300 * static_cast<std::size_t>(c.channels));
        int64_t n = 0;
        ASSERT_EQ(reader.read(got.data(), 300, &n), Status::ok);
        ASSERT_EQ(n, std::min<int64_t>(300, c.frames - target)) << target;
        got.resize(static_cast<std::size_t>(n * c.channels));
        const std::vector<double> expected(all.begin() + target * c.channels,
                                           all.begin() + (target + n) * c.channels);
        // libopusfile restarts the decoder 80 ms (3840 frames) before the
        // target: exact when that reaches the stream's start; beyond, the
        // decoder's state converges only slowly on these steady tones.
        const double allowed = c.format == AudioFormat::opus && target >= 3840 ? 0.25
                               : target == 0                                   ? 0.0
                                                                               : tolerance;
        EXPECT_LE(largest_difference(got, expected), allowed) << target;
    }
    EXPECT_EQ(reader.seek(c.frames + 1), Status::invalid_argument);
    EXPECT_EQ(reader.seek(-1), Status::invalid_argument);
}

// On a pipe: the same doubles, no seek; the count where the stream states
// it before its end (an MP3 file's LAME tag). Also from a pipe fed a few
// bytes at a time, whose first read holds less than the format's magic.
TEST_P(LossyFile, ReadsFromAPipe) {
    const LossyCase& c = GetParam();
    const std::vector<double> all = whole();
    for (std::size_t piece : {std::size_t{0}, std::size_t{5}}) {
        test_support::FilledPipe in(test_support::read_file(fixture(c.name)), piece);
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(in.read_end()), Status::ok) << piece;
        EXPECT_EQ(reader.info().format, c.format);
        EXPECT_EQ(reader.info().channel_count, c.channels);
        const bool stated = c.format == AudioFormat::mp3 && std::strstr(c.name, "no_xing") == nullptr;
        EXPECT_EQ(reader.info().frame_count, stated ? c.frames : -1);
        EXPECT_EQ(reader.info().length_unknown, !stated);
        EXPECT_EQ(reader.seek(0), Status::not_seekable);
        std::vector<double> piped;
        EXPECT_EQ(read_all(reader, &piped, 777), Status::ok) << piece;
        EXPECT_TRUE(same(piped, all)) << piece;
    }
}

// Cut short anywhere, or followed by junk, a file gives its complete frames
// (the same as the whole file's first ones, but near the cut, where the
// decoders may differ on the last incomplete block) and a status, never a
// crash; the statuses are those the reader documents.
TEST_P(LossyFile, CutShortOrFollowedByJunk) {
    const LossyCase& c = GetParam();
    const std::vector<double> all = whole();
    const Bytes bytes = test_support::read_file(fixture(c.name));
    test_support::TempDir dir;
    unsigned seed = 12345;
    for (std::size_t keep : {std::size_t{0}, std::size_t{3}, std::size_t{40}, bytes.size() / 5, bytes.size() / 2,
                             bytes.size() - 1}) {
        for (bool junk : {false, true}) {
            Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
            if (junk) {
                for (int i = 0; i < 5000; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    cut.push_back(static_cast<unsigned char>(seed >> 16));
                }
            }
            const std::string path = dir.file("cut");
            test_support::write_file(path, cut);
            sigkit::AudioReader reader;
            const Status opened = reader.open(path.c_str());
            if (opened != Status::ok) {
                EXPECT_TRUE(opened == Status::header_truncated || opened == Status::invalid_header ||
                            opened == Status::unexpected_layout)
                    << keep << " " << junk << " " << sigkit::status_name(opened);
                continue;
            }
            std::vector<double> got;
            const Status status = read_all(reader, &got);
            EXPECT_TRUE(status == Status::ok || status == Status::data_truncated || status == Status::data_corrupt)
                << keep << " " << junk << " " << sigkit::status_name(status);
            if (!junk) {
                EXPECT_LE(got.size(), all.size());
            }
        }
    }
}

// A file cut short opens and gives the whole file's frames up to the cut
// (near the cut the decoders may end a block differently: the last 120 ms
// are left out of the comparison), then data_truncated: an Ogg file counts
// the frames of its complete pages, and its last page is cut or not marked
// as the stream's end; an MP3 file counts the frames it holds, fewer than
// its LAME tag says. Without that tag nothing says the file is short: it
// ends with ok. Junk after an Ogg file's cut last page, which fills the
// page out to its length, changes nothing: the page's CRC is wrong.
TEST(LossyCut, GivesItsFramesThenDataTruncated) {
    const struct {
        const char* name;
        bool built;
        int32_t channels;
        int32_t rate;
        std::ptrdiff_t cut;  ///< bytes kept (past the third audio page of the Ogg files); below 0, from the end
        bool junk;           ///< 5000 bytes of noise after the cut
        Status end;
    } cases[] = {
        {"pages.opus", SIGKIT_TEST_HAVE_OPUSFILE, 2, 48000, 5000, false, Status::data_truncated},
        {"pages.ogg", SIGKIT_TEST_HAVE_VORBISFILE, 2, 44100, 5100, false, Status::data_truncated},
        {"pages.opus", SIGKIT_TEST_HAVE_OPUSFILE, 2, 48000, -1, true, Status::data_truncated},
        {"pages.ogg", SIGKIT_TEST_HAVE_VORBISFILE, 2, 44100, -1, true, Status::data_truncated},
        {"stereo_lame.mp3", SIGKIT_TEST_HAVE_MPG123, 2, 44100, 5000, false, Status::data_truncated},
        {"stereo_no_xing.mp3", SIGKIT_TEST_HAVE_MPG123, 2, 44100, 5000, false, Status::ok},
    };
    test_support::TempDir dir;
    for (const auto& c : cases) {
        if (!c.built) continue;
        SCOPED_TRACE(testing::Message() << c.name << " cut at " << c.cut << (c.junk ? " with junk" : ""));
        std::vector<double> all;
        sigkit::AudioReader whole;
        ASSERT_EQ(whole.open(fixture(c.name).c_str()), Status::ok);
        ASSERT_EQ(read_all(whole, &all), Status::ok);
        const Bytes bytes = test_support::read_file(fixture(c.name));
        const std::string path = dir.file("cut");
        Bytes cut(bytes.begin(), c.cut >= 0 ? bytes.begin() + c.cut : bytes.end() + c.cut);
        unsigned seed = 12345;
        for (int i = 0; c.junk && i < 5000; ++i) {
            seed = seed * 1103515245u + 12345u;
            cut.push_back(static_cast<unsigned char>(seed >> 16));
        }
        test_support::write_file(path, cut);
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(path.c_str()), Status::ok);
        EXPECT_LT(reader.info().frame_count, whole.info().frame_count);
        std::vector<double> got;
        EXPECT_EQ(read_all(reader, &got), c.end);
        EXPECT_EQ(got.size(), static_cast<std::size_t>(reader.info().frame_count * c.channels));
        const std::size_t margin = static_cast<std::size_t>(c.rate) * 12 / 100 * static_cast<std::size_t>(c.channels);
        ASSERT_GT(got.size(), margin);
        EXPECT_LT(got.size(), all.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end() - static_cast<std::ptrdiff_t>(margin), all.begin()));
    }
}

#if SIGKIT_TEST_HAVE_VORBISFILE
// Cut inside its first audio page, an Ogg Vorbis file is read up to its
// last whole page: its headers, 0 frames, then data_truncated (never a
// silent, empty ok).
TEST(LossyCut, InsideTheFirstAudioPageIsItsHeaders) {
    const Bytes bytes = test_support::read_file(fixture("pages.ogg"));
    test_support::TempDir dir;
    const std::string path = dir.file("cut");
    test_support::write_file(path, Bytes(bytes.begin(), bytes.begin() + 4000));  // its first audio page at 3998
    sigkit::AudioReader reader;
    ASSERT_EQ(reader.open(path.c_str()), Status::ok);
    EXPECT_FALSE(reader.info().length_unknown);
    EXPECT_EQ(reader.info().frame_count, 0);
    std::vector<double> got;
    EXPECT_EQ(read_all(reader, &got), Status::data_truncated);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(reader.seek(0), Status::ok);
    EXPECT_EQ(read_all(reader, &got), Status::data_truncated);
    EXPECT_TRUE(got.empty());
}
#endif

#if SIGKIT_TEST_HAVE_MPG123
// A LAME/Info tag with a wrong frame count (the fixtures README says how
// they were made from stereo_lame.mp3). A count above the stream's: on a
// file the frame headers are counted, and the count is the stream's frames
// less the delay (the padding is not cut: the stream's end is not where
// the tag says), read to the end, then data_truncated as a file cut short;
// on a pipe the tag's count is stated and the reading ends early the same
// way. A count below the stream's is taken as it is: the reading stops at
// it. The frames read are the right file's either way.
TEST(LossyMp3, WrongXingFrameCount) {
    std::vector<double> right;
    {
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(fixture("stereo_lame.mp3").c_str()), Status::ok);
        ASSERT_EQ(read_all(reader, &right), Status::ok);
    }
    // The right file: 21 MPEG frames of 1152, less 2142 frames of delay
    // and padding, of which 1105 are the delay (the encoder's 576 and the
    // decoder's 529).
    const int64_t trimmed = 21 * 1152 - 22050;
    const int64_t delay = 1105;
    const struct {
        const char* name;
        bool piped;
        int64_t frame_count;
        int64_t frames_read;
        Status end;
    } cases[] = {
        {"xing_count_high.mp3", false, 21 * 1152 - delay, 21 * 1152 - delay, Status::data_truncated},
        {"xing_count_low.mp3", false, 15 * 1152 - trimmed, 15 * 1152 - trimmed, Status::ok},
        {"xing_count_high.mp3", true, 30 * 1152 - trimmed, 21 * 1152 - delay, Status::data_truncated},
        {"xing_count_low.mp3", true, 15 * 1152 - trimmed, 15 * 1152 - trimmed, Status::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.piped ? " piped" : ""));
        sigkit::AudioReader reader;
        std::unique_ptr<test_support::FilledPipe> pipe;
        if (c.piped) {
            pipe = std::make_unique<test_support::FilledPipe>(test_support::read_file(fixture(c.name)));
            ASSERT_EQ(reader.open(pipe->read_end()), Status::ok);
        } else {
            ASSERT_EQ(reader.open(fixture(c.name).c_str()), Status::ok);
        }
        std::vector<double> got;
        EXPECT_EQ(read_all(reader, &got), c.end);
        EXPECT_EQ(reader.info().frame_count, c.frame_count);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(c.frames_read * 2));
        const std::size_t common = std::min(got.size(), right.size());
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(common), right.begin()));
    }
}
#endif

#if SIGKIT_TEST_HAVE_VORBISFILE
// A chain reads its links one after the other, from a file or a pipe, while
// they share the first one's layout; a link of another layout (another
// rate, or another channel count at the same rate) ends the reading with
// format_mismatch after every frame before it, and the count covers only
// those.
TEST(LossyChain, ReadsLinksOfOneLayoutAndStopsAtAnother) {
    const auto whole = [](const char* name) {
        std::vector<double> samples;
        sigkit::AudioReader reader;
        EXPECT_EQ(reader.open(fixture(name).c_str()), Status::ok);
        EXPECT_EQ(read_all(reader, &samples), Status::ok);
        return samples;
    };
    const std::vector<double> stereo = whole("stereo.ogg");
    const std::vector<double> mono = whole("mono.ogg");
    const struct {
        const char* name;
        int64_t frames;
        Status end;
        const std::vector<double>* head;
    } cases[] = {
        {"chained_stereo.ogg", 22050 + 13230, Status::ok, &stereo},
        {"chained_mono_stereo.ogg", 8820, Status::format_mismatch, &mono},
        {"chained_stereo_mono.ogg", 22050, Status::format_mismatch, &stereo},
    };
    for (bool piped : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (piped ? " piped" : ""));
            test_support::FilledPipe in(test_support::read_file(fixture(c.name)));
            sigkit::AudioReader reader;
            ASSERT_EQ(piped ? reader.open(in.read_end()) : reader.open(fixture(c.name).c_str()), Status::ok);
            EXPECT_EQ(reader.info().frame_count, piped ? -1 : c.frames);
            std::vector<double> got;
            EXPECT_EQ(read_all(reader, &got, 999), c.end);
            ASSERT_EQ(got.size(), static_cast<std::size_t>(c.frames * 2 / (c.head == &mono ? 2 : 1)));
            EXPECT_TRUE(std::equal(c.head->begin(), c.head->end(), got.begin()));
        }
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Fixtures, LossyFile, testing::ValuesIn(lossy_cases), case_name);

}  // namespace
