// Damage sweeps (tests/support/damage_sweep.hpp) of a small tool-made file
// of each compressed format: every byte value at a few offsets inside the
// audio (the first audio page of an Ogg stream, its last page, the middle
// of the file), none of which may give ok with samples that are not the
// file's, or the file's first samples then ok, or an error after samples
// that are not the file's.
//
// The FLAC, Ogg Vorbis and Opus cases are disabled until those readers
// check every frame's sequence and header (FLAC) and every page (Ogg);
// `damage_sweep FILE OFFSET...` (tools/) shows what each gives today.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigkit/audio/stream.hpp"
#include "tests/support/damage_sweep.hpp"
#include "tests/support/files.hpp"

namespace {

const std::string fixtures = SIGKIT_LOSSY_FIXTURES;

/// The offset of the n-th (from 0) Ogg page of `bytes`, or its size.
std::size_t ogg_page(const test_support::Bytes& bytes, int n) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, "OggS", 4) == 0 && n-- == 0) return i;
    }
    return bytes.size();
}

/// Sweeps `name` at `offsets` and expects no BAD run, naming the first few.
void expect_no_bad_run(const std::string& name, const std::vector<std::size_t>& offsets) {
    const test_support::Bytes bytes = test_support::read_file(fixtures + "/" + name);
    test_support::TempDir dir;
    const test_support::DamageSweep sweep = test_support::damage_sweep(bytes, offsets, dir.file("damaged"));
    ASSERT_TRUE(sweep.good) << name << " does not read with ok";
    EXPECT_EQ(sweep.bad_count(), 0);
    for (std::size_t i = 0; i < sweep.bad.size() && i < 5; ++i) {
        const test_support::DamageCase& c = sweep.bad[i];
        ADD_FAILURE() << name << ": byte " << c.offset << " = " << int{c.value} << " gives "
                      << test_support::damage_outcome_name(c.outcome) << " after " << c.samples << " samples";
    }
}

/// The first audio page (after the two header pages), a byte inside it and
/// its last byte; the last page's last byte; the middle of the file.
std::vector<std::size_t> ogg_offsets(const std::string& name) {
    const test_support::Bytes bytes = test_support::read_file(fixtures + "/" + name);
    const std::size_t first_audio = ogg_page(bytes, 2);
    const std::size_t second_audio = ogg_page(bytes, 3);
    return {first_audio + 5, first_audio + 40, second_audio - 1, bytes.size() / 2, bytes.size() - 1};
}

// The sweep's own judgement, on a file with no check of its samples: a
// changed first byte is no format (every run fails at open), a changed
// sample byte is read as it stands (every run is ok with other samples).
TEST(DamageSweep, JudgesOpenErrorsAndWrongSamples) {
    test_support::TempDir dir;
    const std::string path = dir.file("tone.wav");
    const std::vector<double> tone = {0.25, -0.5, 0.125, 0.75, -0.25, 0.5};
    sigkit::AudioWriter out;
    ASSERT_EQ(out.open(path.c_str(), sigkit::AudioFormat::wav, sigkit::WavEncoding::pcm_s16, 8000, 1),
              sigkit::Status::ok);
    ASSERT_EQ(out.write(tone.data(), 6), sigkit::Status::ok);
    ASSERT_EQ(out.close(), sigkit::Status::ok);
    const test_support::Bytes bytes = test_support::read_file(path);
    const test_support::DamageSweep sweep = test_support::damage_sweep(bytes, {0, bytes.size() - 1}, dir.file("damaged"));
    ASSERT_TRUE(sweep.good);
    EXPECT_EQ(sweep.good_samples, 6u);
    EXPECT_EQ(sweep.count(test_support::DamageOutcome::open_error), 255);
    EXPECT_EQ(sweep.count(test_support::DamageOutcome::bad_ok_differs), 255);
    EXPECT_EQ(sweep.bad_count(), 255);
    EXPECT_EQ(sweep.bad.front().offset, bytes.size() - 1);
}

TEST(DamageSweep, DISABLED_FlacFramesGiveTheirSamplesOrAnError) {
    if (!SIGKIT_TEST_HAVE_FLAC) GTEST_SKIP() << "built without libFLAC";
    const test_support::Bytes bytes = test_support::read_file(fixtures + "/sox_tags.flac");
    // The second half of the file is frames.
    expect_no_bad_run("sox_tags.flac", {bytes.size() / 2, bytes.size() / 2 + 7, bytes.size() * 3 / 4, bytes.size() - 3});
}

TEST(DamageSweep, DISABLED_OggVorbisPagesGiveTheirSamplesOrAnError) {
    if (!SIGKIT_TEST_HAVE_VORBISFILE) GTEST_SKIP() << "built without libvorbisfile";
    expect_no_bad_run("mono.ogg", ogg_offsets("mono.ogg"));
}

TEST(DamageSweep, DISABLED_OpusPagesGiveTheirSamplesOrAnError) {
    if (!SIGKIT_TEST_HAVE_OPUSFILE) GTEST_SKIP() << "built without libopusfile";
    expect_no_bad_run("ffmpeg_tags.opus", ogg_offsets("ffmpeg_tags.opus"));
}

}  // namespace
