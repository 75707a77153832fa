// Metadata through the command: kept by convert, moved by resample, left
// out with --strip-metadata, and the one note line naming what was dropped;
// `sigkit info --json` lists the tags, markers and loops.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/metadata.hpp"
#include "tests/support/wav_bytes.hpp"

namespace {

using namespace command_test;
using sigkit::AudioMetadata;
using sigkit::Status;
using test_support::TempDir;

/// 1001 frames of mono 16-bit at 44100 Hz with every kind of metadata
/// (a cue point at 5000, past the end).
std::string input_with_metadata(const TempDir& dir) {
    const std::string path = dir.file("in.wav");
    const AudioMetadata m = test_support::every_metadata_kind();
    sigkit::WavWriter out;
    sigkit::WavWriterOptions options;
    options.metadata = &m;
    EXPECT_EQ(out.open(path.c_str(), sigkit::SampleEncoding::pcm_s16, 44100, 1, options), Status::ok);
    const std::vector<double> tones = test_tones(1001, 1, 44100);
    EXPECT_EQ(out.write(tones.data(), 1001), Status::ok);
    EXPECT_EQ(out.close(), Status::ok);
    return path;
}

AudioMetadata metadata_of(const std::string& path) {
    sigkit::AudioReader in;
    EXPECT_EQ(in.open(path.c_str()), Status::ok);
    return in.metadata();
}

TEST(CommandMetadata, KeptByConvertMovedByResampleAndTheDroppedChunksNamed) {
    TempDir dir;
    const std::string in = input_with_metadata(dir);

    const std::string copy = dir.file("copy.wav");
    ProcessResult r = run_sigkit({"convert", in, copy});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "note: " + copy + ": dropped chunks PEAK (peak levels change)\n");
    AudioMetadata expected = test_support::every_metadata_kind();
    std::vector<sigkit::DroppedChunk> dropped;
    sigkit::metadata_for_rate(&expected, 44100, 44100, 1001, &dropped);
    EXPECT_TRUE(test_support::same_metadata(metadata_of(copy), expected));

    const std::string moved = dir.file("moved.wav");
    r = run_sigkit({"resample", in, moved, "--rate", "22050"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "note: " + moved +
                         ": dropped chunks cart, id3, iXML (sample positions unknown after a rate change); "
                         "PEAK (peak levels change)\n");
    const AudioMetadata got = metadata_of(moved);
    ASSERT_EQ(got.cues.size(), 3u);
    EXPECT_EQ(got.cues[1].sample_offset, 6u);    // 11 / 2, a half rounded up
    EXPECT_EQ(got.cues[2].sample_offset, 501u);  // past the end: the new end, ceil(1001 / 2)
    ASSERT_TRUE(got.sampler);
    EXPECT_EQ(got.sampler->sample_period, 45351u);
    EXPECT_EQ(got.broadcast->time_reference, uint64_t{1} << 31);
    expected = test_support::every_metadata_kind();
    dropped.clear();
    sigkit::metadata_for_rate(&expected, 44100, 22050, 501, &dropped);
    EXPECT_TRUE(test_support::same_metadata(got, expected));

    const std::string bare = dir.file("bare.wav");
    r = run_sigkit({"filter", "--strip-metadata", in, bare, "lowpass", "5000"});
    EXPECT_TRUE(succeeded(r)) << r.err;
    EXPECT_TRUE(metadata_of(bare).empty());

    // A plain input gives the bytes of before, and no note.
    const std::string plain = dir.file("plain.wav");
    write_signal(plain, test_tones(100, 2, 8000), 2, 8000, sigkit::SampleEncoding::pcm_s16);
    r = run_sigkit({"convert", plain, dir.file("plain_copy.wav")});
    EXPECT_TRUE(succeeded(r)) << r.err;
    EXPECT_EQ(test_support::read_file(dir.file("plain_copy.wav")), test_support::read_file(plain));
}

// A piped input whose header holds no length (data size 0xFFFFFFFF): its
// markers move to the new rate all the same, with no end to keep them at.
TEST(CommandMetadata, MarkersOfAnInputOfUnknownLengthAreMoved) {
    TempDir dir;
    test_support::Bytes cue;
    test_support::put_le(&cue, 1, 4);  // one point
    for (uint32_t field : {7u, 600u, 0x61746164u /* "data" */, 0u, 0u, 600u}) test_support::put_le(&cue, field, 4);
    std::vector<int> codes(1000);
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<int>(i * 37 % 2000) - 1000;
    const test_support::Bytes wav = test_support::wave_form(
        {test_support::chunk("fmt ", test_support::fmt_contents(1, 1, 44100, 16, 2)), test_support::chunk("cue ", cue),
         test_support::chunk("data", test_support::pcm16_data(codes), 0xFFFFFFFFu)},
        0xFFFFFFFFu);
    const std::string out = dir.file("out.wav");
    ProcessOptions options;
    options.input_pipe = true;
    options.input = std::string(wav.begin(), wav.end());
    const ProcessResult r = run_sigkit({"resample", "-", out, "--rate", "22050"}, options);
    ASSERT_TRUE(succeeded(r)) << r.err;
    const AudioMetadata got = metadata_of(out);
    ASSERT_EQ(got.cues.size(), 1u);
    EXPECT_EQ(got.cues[0].id, 7u);
    EXPECT_EQ(got.cues[0].position, 300u);
    EXPECT_EQ(got.cues[0].sample_offset, 300u);
}

// Tags cross formats: a WAV file's INFO tags go to FLAC as Vorbis comments
// (the rest of its metadata, and a tag whose bytes are not UTF-8, named as
// dropped), an MP3 file's ID3v2 tag to WAV as INFO tags; `info` lists a
// FLAC file's tags like a WAV file's.
TEST(CommandMetadata, TagsCrossFormats) {
    if (!sigkit::audio_format_writable(sigkit::AudioFormat::flac) ||
        !sigkit::audio_format_readable(sigkit::AudioFormat::mp3)) {
        GTEST_SKIP() << "this build has no FLAC or MP3 support";
    }
    TempDir dir;
    const std::string in = input_with_metadata(dir);
    const std::string flac = dir.file("tagged.flac");
    ProcessResult r = run_sigkit({"convert", in, flac});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("ICMT (a tag whose text is not UTF-8)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(FLAC files carry tags only)"), std::string::npos) << r.err;
    AudioMetadata kept;
    kept.tags = {test_support::every_metadata_kind().tags.front()};
    EXPECT_TRUE(test_support::same_metadata(metadata_of(flac), kept));
    r = run_sigkit({"info", "--json", flac});
    ASSERT_TRUE(succeeded(r)) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["tags"].size(), 1u);
    EXPECT_EQ(j["tags"][0]["id"], "INAM");
    EXPECT_EQ(j["tags"][0]["text"], "Title \xC3\xA9t\xC3\xA9");
    r = run_sigkit({"info", flac});
    EXPECT_NE(r.out.find("INAM \"Title"), std::string::npos) << r.out;

    const std::string wav = dir.file("from_mp3.wav");
    ASSERT_TRUE(succeeded(run_sigkit({"convert", std::string(SIGKIT_LOSSY_FIXTURES) + "/ffmpeg_tags_v23.mp3", wav})));
    bool titled = false;
    for (const sigkit::MetadataTag& tag : metadata_of(wav).tags) titled = titled || (tag.id == "INAM" && tag.text == "Tag title");
    EXPECT_TRUE(titled);
}

TEST(CommandMetadata, InfoListsTagsMarkersAndLoops) {
    TempDir dir;
    const std::string in = input_with_metadata(dir);
    const ProcessResult r = run_sigkit({"info", "--json", in});
    ASSERT_TRUE(succeeded(r)) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["tags"].size(), 2u);
    EXPECT_EQ(j["tags"][0]["id"], "INAM");
    EXPECT_EQ(j["tags"][0]["text"], "Title \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(j["tags"][1]["text"], "odd \xEF\xBF\xBD bytes");  // a byte that is not UTF-8 shows as U+FFFD
    ASSERT_EQ(j["markers"].size(), 3u);
    EXPECT_EQ(j["markers"][1]["frame"], 11);
    EXPECT_EQ(j["markers"][0]["label"], "Start");
    EXPECT_EQ(j["markers"][1]["note"], "a note");
    EXPECT_EQ(j["markers"][2]["ltxt"], "Region");
    EXPECT_EQ(j["markers"][2]["ltxt_frames"], 100);
    ASSERT_EQ(j["loops"].size(), 2u);
    EXPECT_EQ(j["loops"][1]["start"], 1000);
    EXPECT_EQ(j["loops"][1]["end"], 3000);
    EXPECT_EQ(j["broadcast"]["time_reference"], uint64_t{1} << 32);
    EXPECT_EQ(j["broadcast"]["loudness"]["loudness_value"], -23.0);
    EXPECT_EQ(j["other_chunks"][2]["id"], "id3 ");
    EXPECT_EQ(j["other_chunks"][2]["after_data"], true);

    const ProcessResult text = run_sigkit({"info", in});
    ASSERT_TRUE(succeeded(text)) << text.err;
    EXPECT_NE(text.out.find("  marker       2 at frame 11, note \"a note\"\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  loop         frames 1000 to 3000, type 1, 3 times\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  tag          INAM \"Title \xC3\xA9t\xC3\xA9\"\n"), std::string::npos) << text.out;
}

}  // namespace
