// Damage sweeps (tests/support/damage_sweep.hpp) of a small tool-made file
// of each compressed format: every byte value at a few offsets (STREAMINFO
// and frames of a FLAC file; the first audio page of an Ogg stream, a page
// in the middle, its last page), none of which may give ok with samples
// that are not the file's, or the file's first samples then ok, or an error
// after samples that are not the file's. `damage_sweep FILE OFFSET...`
// (tools/) shows what any other file and offsets give.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigkit/audio/stream.hpp"
#include "tests/support/damage_sweep.hpp"
#include "tests/support/files.hpp"

namespace {

const std::string fixtures = SIGKIT_LOSSY_FIXTURES;
// A flac-made 16-bit stereo file, 0.25 s in frames of 192 (fuzz/README.md
// says how it was made).
const std::string flac_file = std::string(SIGKIT_FUZZ_SEEDS) + "/read_flac/stereo16.flac";

/// The offset of the n-th (from 0) Ogg page of `bytes`, or its size.
std::size_t ogg_page(const test_support::Bytes& bytes, int n) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, "OggS", 4) == 0 && n-- == 0) return i;
    }
    return bytes.size();
}

/// Sweeps `name` at `offsets` and expects no BAD run, naming the first few.
void expect_no_bad_run(const std::string& path, const std::vector<std::size_t>& offsets) {
    const std::string name = path;
    const test_support::Bytes bytes = test_support::read_file(path);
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
std::vector<std::size_t> ogg_offsets(const std::string& path) {
    const test_support::Bytes bytes = test_support::read_file(path);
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
    ASSERT_EQ(out.open(path.c_str(), sigkit::AudioFormat::wav, sigkit::SampleEncoding::pcm_s16, 8000, 1),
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

TEST(DamageSweep, FlacFramesGiveTheirSamplesOrAnError) {
    if (!SIGKIT_TEST_HAVE_FLAC) GTEST_SKIP() << "built without libFLAC";
    // STREAMINFO's bits per sample and total, and bytes of the first,
    // second and last frames.
    const std::size_t size = test_support::read_file(flac_file).size();
    expect_no_bad_run(flac_file, {21, 298, 316, 443, size - 3});
}

TEST(DamageSweep, OggVorbisPagesGiveTheirSamplesOrAnError) {
    if (!SIGKIT_TEST_HAVE_VORBISFILE) GTEST_SKIP() << "built without libvorbisfile";
    expect_no_bad_run(fixtures + "/pages.ogg", ogg_offsets(fixtures + "/pages.ogg"));
}

TEST(DamageSweep, OpusPagesGiveTheirSamplesOrAnError) {
    if (!SIGKIT_TEST_HAVE_OPUSFILE) GTEST_SKIP() << "built without libopusfile";
    expect_no_bad_run(fixtures + "/pages.opus", ogg_offsets(fixtures + "/pages.opus"));
}

}  // namespace
