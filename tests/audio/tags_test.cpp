// Tags of FLAC, MP3, Ogg Vorbis and Opus files as the LIST/INFO tags the WAV
// side uses: files tagged by ffmpeg and sox read by sigkit, from a file and
// from a pipe; FLAC files sigkit writes with tags read back by sigkit and by
// ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "sigkit/audio/audio.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/process.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::AudioFormat;
using sigkit::Status;
using Tags = std::vector<std::pair<std::string, std::string>>;

std::string fixture(const std::string& name) { return std::string(SIGKIT_LOSSY_FIXTURES) + "/" + name; }

Tags tags_of(const sigkit::AudioMetadata& metadata) {
    Tags tags;
    for (const sigkit::MetadataTag& tag : metadata.tags) tags.emplace_back(tag.id, tag.text);
    return tags;
}

/// The tags of the file at `path`, read from the file or through a pipe.
Tags read_tags(const std::string& path, bool piped) {
    sigkit::AudioReader reader;
    std::unique_ptr<test_support::FilledPipe> pipe;
    if (piped) {
        pipe = std::make_unique<test_support::FilledPipe>(test_support::read_file(path));
        EXPECT_EQ(reader.open(pipe->read_end()), Status::ok) << path;
    } else {
        EXPECT_EQ(reader.open(path.c_str()), Status::ok) << path;
    }
    return tags_of(reader.metadata());
}

// ffmpeg's tags (the fixtures README says how each file was made) in each
// format, with the encoder's name set apart: its version changes.
TEST(Tags, WrittenByFfmpegAndSox) {
    const Tags ffmpeg = {{"IART", "Tag artist"}, {"ICMT", "Tag comment"},  {"ICOP", "Tag copyright"},
                         {"ICRD", "2024"},       {"IGNR", "Speech"},       {"INAM", "Tag title"},
                         {"IPRD", "Tag album"},  {"ITRK", "3"}};
    const struct {
        const char* name;
        bool built;
        const char* encoder;  ///< how ISFT starts
        Tags expected;        ///< sorted by id, ISFT left out
    } cases[] = {
        {"ffmpeg_tags.flac", SIGKIT_TEST_HAVE_FLAC, "Lavf", ffmpeg},
        {"ffmpeg_tags_v23.mp3", SIGKIT_TEST_HAVE_MPG123, "Lavf", ffmpeg},
        {"ffmpeg_tags.ogg", SIGKIT_TEST_HAVE_VORBISFILE, "Lavc", ffmpeg},
        {"ffmpeg_tags.opus", SIGKIT_TEST_HAVE_OPUSFILE, "Lavc", ffmpeg},
        {"sox_tags.flac", SIGKIT_TEST_HAVE_FLAC, nullptr, {{"IART", "Sox artist"}, {"INAM", "Sox title"}}},
    };
    for (const auto& c : cases) {
        if (!c.built) continue;
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (piped ? " piped" : ""));
            Tags got = read_tags(fixture(c.name), piped);
            std::stable_sort(got.begin(), got.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            const auto encoder = std::find_if(got.begin(), got.end(), [](const auto& t) { return t.first == "ISFT"; });
            if (c.encoder != nullptr) {
                ASSERT_NE(encoder, got.end());
                EXPECT_EQ(encoder->second.rfind(c.encoder, 0), 0u) << encoder->second;
                got.erase(encoder);
            }
            EXPECT_EQ(got, c.expected);
        }
    }
}

/// Every sample of the file at `path` (from the file, or through a pipe),
/// with the last read's status.
std::vector<double> samples_of(const std::string& path, bool piped, Status expected = Status::ok) {
    sigkit::AudioReader reader;
    std::unique_ptr<test_support::FilledPipe> pipe;
    if (piped) {
        pipe = std::make_unique<test_support::FilledPipe>(test_support::read_file(path));
        EXPECT_EQ(reader.open(pipe->read_end()), Status::ok) << path;
    } else {
        EXPECT_EQ(reader.open(path.c_str()), Status::ok) << path;
    }
    std::vector<double> x;
    EXPECT_EQ(test_support::read_all(reader, &x), expected) << path;
    return x;
}

#if SIGKIT_TEST_HAVE_MPG123
// MP3 tag layouts (the fixtures README says how each was made), from a file
// and a pipe: the tags in file order, and the same samples as the file the
// tag was added to. ID3v1 sits at the end, where a pipe's reader never
// looks, and its 128 bytes are no audio on either.
TEST(Tags, Mp3TagLayouts) {
    test_support::TempDir dir;
    const std::string untagged = dir.file("untagged.mp3");
    test_support::Bytes v1 = test_support::read_file(fixture("ffmpeg_id3v1.mp3"));
    v1.resize(v1.size() - 128);
    test_support::write_file(untagged, v1);
    const Tags v1_tags = {{"INAM", "V1 title"}, {"IART", "V1 artist"},  {"IPRD", "V1 album"},
                          {"ICRD", "2024"},     {"ICMT", "V1 comment"}, {"ITRK", "3"}};
    const Tags v24_tags = {{"INAM", "Mono sweep"}, {"IART", "sigkit"}, {"ISFT", "Lavf59.27.100"}};
    const struct {
        const char* name;
        std::string same_samples_as;
        Tags file_tags;
        Tags pipe_tags;
    } cases[] = {
        {"ffmpeg_id3v1.mp3", untagged, v1_tags, {}},
        {"id3v23_comm.mp3", "", {{"ICMT", "First comment"}, {"ICMT", "Second comment"}},
         {{"ICMT", "First comment"}, {"ICMT", "Second comment"}}},
        {"id3v24_footer.mp3", fixture("mono_id3.mp3"), v24_tags, v24_tags},
        {"mono_id3.mp3", "", v24_tags, v24_tags},
    };
    for (const auto& c : cases) {
        for (bool piped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (piped ? " piped" : ""));
            EXPECT_EQ(read_tags(fixture(c.name), piped), piped ? c.pipe_tags : c.file_tags);
            if (c.same_samples_as.empty()) continue;
            const std::vector<double> got = samples_of(fixture(c.name), piped);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got, samples_of(c.same_samples_as, false));
        }
    }
}

// An ID3v1 tag's fields fill only what is missing: a field of NULs or
// spaces is no tag, and one whose tag an ID3v2 tag of the file already
// gave is left out (the ID3v2 text is the fuller one).
TEST(Tags, Id3v1FieldsFillOnlyWhatIsMissing) {
    test_support::TempDir dir;
    auto id3v1 = [](std::initializer_list<std::pair<std::size_t, std::string>> fields) {
        test_support::Bytes tag(128, 0);
        tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
        for (const auto& field : fields) std::copy(field.second.begin(), field.second.end(), tag.begin() + field.first);
        tag[127] = 255;  // no genre
        return tag;
    };
    auto joined = [](test_support::Bytes a, const test_support::Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    test_support::Bytes untagged = test_support::read_file(fixture("ffmpeg_id3v1.mp3"));
    untagged.resize(untagged.size() - 128);
    // Title at 3, artist 33, album 63, year 93, comment 97 (a track at 126 after a NUL at 125).
    const test_support::Bytes sparse = id3v1({{3, "T"}, {63, "    "}, {93, "1999"}, {97, "c"}});
    const test_support::Bytes full = id3v1({{3, "V1 title"}, {33, "V1 artist"}, {63, "V1 album"}, {97, "note"}, {126, "\x05"}});
    const struct {
        const char* name;
        test_support::Bytes bytes;
        Tags tags;
    } cases[] = {
        {"sparse.mp3", joined(untagged, sparse), {{"INAM", "T"}, {"ICRD", "1999"}, {"ICMT", "c"}}},
        {"both.mp3", joined(test_support::read_file(fixture("mono_id3.mp3")), full),
         {{"INAM", "Mono sweep"}, {"IART", "sigkit"}, {"ISFT", "Lavf59.27.100"}, {"IPRD", "V1 album"}, {"ICMT", "note"},
          {"ITRK", "5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(dir.file(c.name), c.bytes);
        EXPECT_EQ(read_tags(dir.file(c.name), false), c.tags);
    }
}
#endif

// Text is taken as UTF-8 (and so written as a FLAC file's Vorbis comment)
// only when it is: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF.
TEST(Tags, OnlyUtf8TextIsTakenAsUtf8) {
    const struct {
        const char* text;
        bool utf8;
    } cases[] = {
        {"plain ASCII", true},
        {"\xC3\xA9t\xC3\xA9", true},                 // two-byte forms
        {"\xE2\x82\xAC", true},                        // U+20AC, three bytes
        {"\xF0\x9F\x8E\xB5", true},                   // U+1F3B5, four bytes
        {"\xF4\x8F\xBF\xBF", true},                   // U+10FFFF, the last
        {"\xC3\x28", false},                            // a bad continuation byte
        {"\xE2\x82\x28", false},                       // the same, last of three
        {"\xF0\x9F\x8E\x28", false},                  // the same, last of four
        {"\xC3", false},                                 // cut short
        {"\xA9", false},                                 // a continuation byte alone
        {"\xC0\xAF", false},                            // overlong two-byte '/'
        {"\xE0\x80\xAF", false},                       // overlong three-byte '/'
        {"\xF0\x8F\xBF\xBF", false},                  // overlong four-byte U+FFFF
        {"\xF0\x80\x80\xAF", false},                  // overlong four-byte '/'
        {"\xED\xA0\x80", false},                       // a surrogate
        {"\xF4\x90\x80\x80", false},                  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},                  // a lead byte past F4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        const sigkit::MetadataTag tag{"INAM", c.text};
        EXPECT_EQ(sigkit::audio_tag_writable(AudioFormat::flac, tag), c.utf8 && SIGKIT_TEST_HAVE_FLAC);
    }
}

#if SIGKIT_TEST_HAVE_FLAC
// A Vorbis comment of 0 bytes (flac's file with one entry's length set to
// 0, the fixtures README says how) names nothing: the other comments and
// every sample are read.
TEST(Tags, AnEmptyVorbisCommentIsSkipped) {
    const std::string path = fixture("flac_empty_comment.flac");
    for (bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "piped" : "file");
        EXPECT_EQ(read_tags(path, piped), (Tags{{"IART", "Someone"}}));
        EXPECT_EQ(samples_of(path, piped).size(), 80u);
    }
}

/// A FLAC file of a short tone at `path`, written with `metadata` (or none).
void write_flac(const std::string& path, const sigkit::AudioMetadata* metadata) {
    const std::vector<double> x = test_support::interleaved_test_signal(4000, 2);
    sigkit::AudioWriteOptions options;
    options.metadata = metadata;
    sigkit::AudioWriter writer;
    ASSERT_EQ(writer.open(path.c_str(), AudioFormat::flac, sigkit::SampleEncoding::pcm_s16, 16000, 2, options),
              Status::ok);
    ASSERT_EQ(writer.write(x.data(), 4000), Status::ok);
    ASSERT_EQ(writer.close(), Status::ok);
}

// The writer stores the tags that have a Vorbis comment name, in order and
// as their bytes (UTF-8 here); sigkit reads the same back, ffmpeg reads
// them as its own tags. A record with no such tag writes the bytes of a
// file written without one.
TEST(Tags, FlacWriterWritesVorbisComments) {
    test_support::TempDir dir;
    sigkit::AudioMetadata metadata;
    metadata.tags = {{"INAM", "Titre \xC3\xA9t\xC3\xA9"},
                     {"IENG", "no comment name"},
                     {"IART", "Someone"},
                     {"ICMT", "a = sign and\ntwo lines"},
                     {"ITRK", "7/12"}};
    const std::string tagged = dir.file("tagged.flac");
    write_flac(tagged, &metadata);
    const Tags written = {{"INAM", "Titre \xC3\xA9t\xC3\xA9"},
                          {"IART", "Someone"},
                          {"ICMT", "a = sign and\ntwo lines"},
                          {"ITRK", "7/12"}};
    EXPECT_EQ(read_tags(tagged, false), written);
    EXPECT_EQ(read_tags(tagged, true), written);

#ifdef SIGKIT_FFMPEG
    const test_support::ProcessResult r =
        test_support::run_process({SIGKIT_FFMPEG, "-v", "error", "-i", tagged, "-f", "ffmetadata", "-"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string lower;
    for (char ch : r.out) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find("\ntitle=titre \xC3\xA9t\xC3\xA9\n"), std::string::npos) << r.out;
    EXPECT_NE(lower.find("\nartist=someone\n"), std::string::npos) << r.out;
    EXPECT_NE(lower.find("\ncomment=a \\= sign and\\\ntwo lines\n"), std::string::npos) << r.out;
    EXPECT_NE(lower.find("\ntrack=7/12\n"), std::string::npos) << r.out;
    EXPECT_EQ(lower.find("no comment name"), std::string::npos) << r.out;
#endif

    sigkit::AudioMetadata unnamed;
    unnamed.tags = {{"IENG", "no comment name"}};
    write_flac(dir.file("plain.flac"), nullptr);
    write_flac(dir.file("unnamed.flac"), &unnamed);
    EXPECT_EQ(test_support::read_file(dir.file("unnamed.flac")), test_support::read_file(dir.file("plain.flac")));
}

// A FLAC metadata block's length has 24 bits: comments that reach 2^24
// bytes in all (one tag, or two tags of which neither does alone) are
// too_large at open and leave no file; just below the limit they are kept.
TEST(Tags, FlacCommentsPastTheBlockLimitAreTooLarge) {
    test_support::TempDir dir;
    const std::string path = dir.file("big.flac");
    const std::size_t limit = std::size_t{1} << 24;
    const struct {
        std::vector<std::size_t> sizes;
        Status expected;
    } cases[] = {
        {{limit}, Status::too_large},
        {{limit / 2, limit / 2}, Status::too_large},
        {{limit - 4096}, Status::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sizes.size());
        sigkit::AudioMetadata metadata;
        for (std::size_t size : c.sizes) metadata.tags.push_back({"ICMT", std::string(size, 'x')});
        sigkit::AudioWriteOptions options;
        options.metadata = &metadata;
        sigkit::AudioWriter writer;
        EXPECT_EQ(writer.open(path.c_str(), AudioFormat::flac, sigkit::SampleEncoding::pcm_s16, 16000, 1, options),
                  c.expected);
        EXPECT_EQ(writer.is_open(), c.expected == Status::ok);
        if (c.expected != Status::ok) {
            EXPECT_NE(access(path.c_str(), F_OK), 0);
            continue;
        }
        ASSERT_EQ(writer.close(), Status::ok);
        const Tags read = read_tags(path, false);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].second.size(), limit - 4096);
        std::remove(path.c_str());
    }
}
#endif

}  // namespace
