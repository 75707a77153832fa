/*
 * Checks how sigkit tells one audio format from another: by name, by file extension, by leading
 * bytes and by probing a real file, and then checks the descriptor table that holds the same
 * facts. Most tests walk an array of cases and hand the function an output variable preset to a
 * known value, so a refusal that writes to it shows up as well as a wrong answer. The list of
 * enumerators at the top drives the name round trip and the table test, which pairs it with the
 * table by index.
 */
#include "sigkit/audio/format.hpp"
#include "sigkit/audio/stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

namespace {

using sigkit::AudioFormat;

// The order matters: OneRowPerFormatInOrder compares element i with table row i, and the table's
// count with this array's length. A new table row needs its entry here, at the same position.
constexpr AudioFormat every_format[] = {AudioFormat::wav, AudioFormat::flac,       AudioFormat::aiff,
                                        AudioFormat::w64, AudioFormat::mp3,        AudioFormat::ogg_vorbis,
                                        AudioFormat::opus, AudioFormat::au};

TEST(AudioFormatNames, EveryNameParsesBackAndNothingElseDoes) {
    for (AudioFormat format : every_format) {
        AudioFormat parsed = AudioFormat::wav;
        ASSERT_TRUE(sigkit::parse_audio_format(sigkit::audio_format_name(format), &parsed));
        EXPECT_EQ(parsed, format);
    }
    // One variable goes through all the refused names and the null name. The single check after
    // them fails if a refusal stored anything but opus.
    AudioFormat untouched = AudioFormat::opus;
    // Matching is exact: case counts and a trailing space is not trimmed. "unknown" is what
    // audio_format_name gives for a value outside the enumeration, and it must not parse back into
    // a format.
    for (const char* name : {"", "WAV", "ogg", "unknown", "flac "}) {
        EXPECT_FALSE(sigkit::parse_audio_format(name, &untouched)) << name;
    }
    EXPECT_FALSE(sigkit::parse_audio_format(nullptr, &untouched));
    EXPECT_EQ(untouched, AudioFormat::opus);
    EXPECT_STREQ(sigkit::audio_format_name(static_cast<AudioFormat>(99)), "unknown");
}

TEST(AudioFormatNames, OutputFormatFromTheExtensionOfTheLastComponent) {
    // The last dot of the last path component decides, in either case: "a.flac.wav" is wav, while
    // "dir.flac/a" has its dot in a directory and ".flac" is a bare name with a leading dot, so
    // neither has an extension. Rows not found expect opus, the value the output starts with.
    const struct {
        const char* path;
        bool found;
        AudioFormat format;
    } cases[] = {
        {"a.wav", true, AudioFormat::wav},        {"dir/a.FLAC", true, AudioFormat::flac},
        {"a.aif", true, AudioFormat::aiff},       {"a.AIFF", true, AudioFormat::aiff},
        {"a.aifc", true, AudioFormat::aiff},      {"x.y/a.w64", true, AudioFormat::w64},
        {"a.mp3", true, AudioFormat::mp3},        {"a.ogg", true, AudioFormat::ogg_vorbis},
        {"a.opus", true, AudioFormat::opus},      {"a.flac.wav", true, AudioFormat::wav},
        {"a.au", true, AudioFormat::au},          {"x/a.SND", true, AudioFormat::au},
        {"a.oga", true, AudioFormat::ogg_vorbis}, {"a.aUf", false, AudioFormat::opus},
        {"flac", false, AudioFormat::opus},       {"dir.flac/a", false, AudioFormat::opus},
        {".flac", false, AudioFormat::opus},      {"a.raw", false, AudioFormat::opus},
        {"a.", false, AudioFormat::opus},
    };
    for (const auto& c : cases) {
        AudioFormat format = AudioFormat::opus;
        EXPECT_EQ(sigkit::audio_format_from_extension(c.path, &format), c.found) << c.path;
        EXPECT_EQ(format, c.format) << c.path;
    }
}

TEST(AudioFormatNames, ContentTellsTheFormat) {
    using test_support::Bytes;
    // The literal's bytes, NULs included, then zeros up to `size`.
    auto with = [](const auto& text, std::size_t size) {
        // The generic parameter keeps the literal's array type, so sizeof counts embedded NULs,
        // and the 1 taken off is the terminator. "RIFF\x24\0\0\0WAVEfmt " gives 16 bytes, which
        // the resize then pads to 64.
        Bytes bytes(text, text + sizeof text - 1);
        // The larger of the two sizes is used, so a small `size` cannot cut the text.
        bytes.resize(std::max(size, bytes.size()), 0);
        return bytes;
    };
    // Builds one Ogg page: a 27-byte header whose last byte counts one segment, that segment's
    // length, then the packet. A single length byte ends a packet only below 255, so packets must
    // stay shorter than that. The checksum field is left at zero, so detection has to work without
    // verifying it.
    auto ogg = [](const std::string& packet) {
        Bytes page = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                      static_cast<unsigned char>(packet.size())};
        for (char c : packet) page.push_back(static_cast<unsigned char>(c));
        return page;
    };
    // In the MPEG rows the second byte holds three sync bits, two version bits, two layer bits and
    // a protection bit: 0xFB is 111 11 01 1, and 0xDB is 110 11 01 1, one sync bit short. The
    // third byte starts with four bit-rate bits and two sample-rate bits, so 0x9C is 1001 11 00,
    // rate index 3. The FORM literals are split after \x20 because the escape would take in a
    // following A or 8 as another hex digit.
    const struct {
        Bytes bytes;
        bool found;
        AudioFormat format;
    } cases[] = {
        {with("RIFF\x24\0\0\0WAVEfmt ", 64), true, AudioFormat::wav},
        {with("RF64\xff\xff\xff\xffWAVEds64", 64), true, AudioFormat::wav},
        {with("BW64\xff\xff\xff\xffWAVE", 64), true, AudioFormat::wav},
        {with("RIFF\x24\0\0\0AVI ", 64), false, AudioFormat::opus},
        {with("fLaC\0\0\0\x22", 64), true, AudioFormat::flac},
        {with("FORM\0\0\0\x20" "AIFF", 64), true, AudioFormat::aiff},
        {with("FORM\0\0\0\x20" "AIFC", 64), true, AudioFormat::aiff},
        {with("FORM\0\0\0\x20" "8SVX", 64), false, AudioFormat::opus},
        {Bytes{'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0, 0}, true,
         AudioFormat::w64},
        {with("ID3\x04\0\0\0\0\0\0", 64), true, AudioFormat::mp3},
        {Bytes{0xFF, 0xFB, 0x90, 0x64}, true, AudioFormat::mp3},    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
        {Bytes{0xFF, 0xF3, 0x90, 0x64}, true, AudioFormat::mp3},    // MPEG-2 layer III
        {Bytes{0xFF, 0xE3, 0x90, 0x64}, true, AudioFormat::mp3},    // MPEG-2.5 layer III
        {Bytes{0xFF, 0xFD, 0x90, 0x64}, true, AudioFormat::mp3},    // MPEG-1 layer II
        {Bytes{0xFF, 0xEB, 0x90, 0x64}, false, AudioFormat::opus},  // version bits 01: reserved
        {Bytes{0xFF, 0xDB, 0x90, 0x64}, false, AudioFormat::opus},  // ten sync bits, not eleven
        {Bytes{0xFF, 0xFB, 0x90}, false, AudioFormat::opus},        // a header cut short
        {Bytes{0xFF, 0xF1, 0x50, 0x80}, false, AudioFormat::opus},  // AAC ADTS: layer bits 00
        {Bytes{0xFF, 0xFB, 0xF0, 0x64}, false, AudioFormat::opus},  // bit-rate index 15
        {Bytes{0xFF, 0xFB, 0x9C, 0x64}, false, AudioFormat::opus},  // rate index 3
        {ogg(std::string("\x01vorbis\0\0\0\0", 11)), true, AudioFormat::ogg_vorbis},
        {ogg("OpusHead\x01\x02"), true, AudioFormat::opus},
        {ogg("Speex   "), false, AudioFormat::opus},
        {Bytes{'O', 'g', 'g', 'S', 0}, false, AudioFormat::opus},
        {Bytes{}, false, AudioFormat::opus},
        {with("RIFF", 4), false, AudioFormat::opus},
        {with(".snd\0\0\0\x18\xff\xff\xff\xff\0\0\0\x03", 24), true, AudioFormat::au},
        {with(".snd", 4), true, AudioFormat::au},
        {with("dns.\x18\0\0\0", 24), false, AudioFormat::opus},  // little-endian AU: not read
        {with(".sn", 3), false, AudioFormat::opus},
    };
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Set afresh for each case, so a format found by the row before cannot pass for this row's
        // answer.
        AudioFormat format = AudioFormat::opus;
        EXPECT_EQ(sigkit::audio_format_from_bytes(cases[i].bytes.data(), cases[i].bytes.size(), &format),
                  cases[i].found)
            << "case " << i;
        EXPECT_EQ(format, cases[i].format) << "case " << i;
    }
}

// A file's format from its first bytes: known or not, the tag looked past
// to a FLAC stream; a path that cannot be opened and null arguments are
// refused.
TEST(AudioFormatOfAFile, FromTheFirstBytesOnly) {
    test_support::TempDir dir;
    using test_support::Bytes;
    // The ten-byte ID3 header states a tag body of 2 bytes, so the FLAC marker sits at offset 10 +
    // 2 = 12. The tag alone would mean mp3, as in ContentTellsTheFormat; here the stream behind it
    // decides.
    Bytes id3_then_flac = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 2, 0, 0, 'f', 'L', 'a', 'C', 0, 0, 0, 0x22};
    const struct {
        // Two names disagree with their contents on purpose: "tagged.mp3" holds FLAC and "b.flac"
        // holds plain text, so an answer taken from the extension fails.
        const char* name;
        Bytes bytes;
        bool known;
        AudioFormat format;
    } cases[] = {
        {"a.wav", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, true, AudioFormat::wav},
        {"tagged.mp3", id3_then_flac, true, AudioFormat::flac},
        {"b.flac", Bytes{'n', 'o', 'n', 'e', ' ', 'o', 'f', ' ', 't', 'h', 'e', 'm'}, false, AudioFormat::opus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        test_support::write_file(path, c.bytes);
        AudioFormat format = AudioFormat::opus;
        // Starts as the opposite of the expected answer, so a probe that returns ok without
        // setting it fails.
        bool known = !c.known;
        // Unrecognised content is not an error: the status is still ok and only `known` turns
        // false.
        ASSERT_EQ(sigkit::probe_audio_format(path.c_str(), &format, &known), sigkit::Status::ok);
        EXPECT_EQ(known, c.known);
        if (c.known) {
            EXPECT_EQ(format, c.format);
        }
    }
    AudioFormat format = AudioFormat::opus;
    bool known = true;
    // The loop's first case wrote this file and it is still there, so in the last two calls only
    // the null argument can be the reason for a refusal.
    const std::string wav = dir.file("a.wav");
    EXPECT_EQ(sigkit::probe_audio_format(dir.file("absent.wav").c_str(), &format, &known), sigkit::Status::open_failed);
    EXPECT_EQ(sigkit::probe_audio_format(nullptr, &format, &known), sigkit::Status::missing_argument);
    EXPECT_EQ(sigkit::probe_audio_format(wav.c_str(), nullptr, &known), sigkit::Status::missing_argument);
    EXPECT_EQ(sigkit::probe_audio_format(wav.c_str(), &format, nullptr), sigkit::Status::missing_argument);
}

TEST(AudioFormatNames, WhatThisBuildReadsAndWrites) {
    EXPECT_TRUE(sigkit::audio_format_readable(AudioFormat::wav));
    EXPECT_TRUE(sigkit::audio_format_writable(AudioFormat::wav));
    EXPECT_TRUE(sigkit::audio_format_readable(AudioFormat::w64));
    EXPECT_TRUE(sigkit::audio_format_writable(AudioFormat::w64));
    // FLAC support depends on the build, so the expectation comes from the build's macro; reading
    // and writing must come and go together.
    EXPECT_EQ(sigkit::audio_format_readable(AudioFormat::flac), bool(SIGKIT_TEST_HAVE_FLAC));
    EXPECT_EQ(sigkit::audio_format_writable(AudioFormat::flac), bool(SIGKIT_TEST_HAVE_FLAC));
    EXPECT_TRUE(sigkit::audio_format_readable(AudioFormat::aiff));
    EXPECT_TRUE(sigkit::audio_format_writable(AudioFormat::aiff));
    EXPECT_TRUE(sigkit::audio_format_readable(AudioFormat::au));
    EXPECT_TRUE(sigkit::audio_format_writable(AudioFormat::au));
    EXPECT_TRUE(sigkit::audio_format_writes_to_pipe(AudioFormat::au));
    EXPECT_FALSE(sigkit::audio_format_writes_to_pipe(AudioFormat::aiff));
    // These three are not writable in any build, so no macro is consulted.
    for (AudioFormat format : {AudioFormat::mp3, AudioFormat::ogg_vorbis, AudioFormat::opus}) {
        EXPECT_FALSE(sigkit::audio_format_writable(format)) << sigkit::audio_format_name(format);
    }
}

// The table holds one row per enumerator, in order, and its rows agree
// with the functions that answer from them.
TEST(AudioFormatTable, OneRowPerFormatInOrder) {
    const sigkit::AudioFormatTable table = sigkit::audio_formats();
    // Has to stop the test on a mismatch, because the loop uses the table's count to index
    // every_format.
    ASSERT_EQ(table.count, sizeof every_format / sizeof every_format[0]);
    std::vector<std::string> names, extensions;
    for (std::size_t i = 0; i < table.count; ++i) {
        const sigkit::AudioFormatDescriptor& row = table.rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.format, every_format[i]);
        // Compares addresses, so the lookup must hand out the table's own row and not a copy.
        EXPECT_EQ(sigkit::audio_format_descriptor(row.format), &row);
        EXPECT_STREQ(sigkit::audio_format_name(row.format), row.name);
        names.emplace_back(row.name);
        ASSERT_NE(row.extensions, nullptr);
        ASSERT_NE(row.extensions[0], nullptr);
        // The list ends with a null pointer and its entries carry no dot, which is why "dir/x." is
        // put in front of them.
        for (const char* const* e = row.extensions; *e != nullptr; ++e) {
            extensions.emplace_back(*e);
            AudioFormat told = AudioFormat::wav;
            ASSERT_TRUE(sigkit::audio_format_from_extension((std::string("dir/x.") + *e).c_str(), &told));
            EXPECT_EQ(told, row.format) << *e;
        }
        EXPECT_NE(row.detect, nullptr);
        // A detector must accept a null pointer with length 0 and answer no.
        EXPECT_FALSE(row.detect(nullptr, 0));
        // `library` is read without a null check, so a row that needs none must hold an empty
        // string.
        EXPECT_EQ(row.needs_library, *row.library != '\0');
        // A format that needs no library must be marked as built.
        EXPECT_TRUE(row.needs_library || row.built);
        // A row reads and writes only what this build has.
        EXPECT_TRUE(row.built || (!row.readable && !row.writable));
        EXPECT_EQ(sigkit::audio_format_writes_to_pipe(row.format), row.writable && row.to_pipe);
        // A writable row needs both the encoding check and a non-empty list of encodings; the list
        // is asked for only when the check is present.
        EXPECT_EQ(row.writable, row.encoding_writable != nullptr && *sigkit::audio_writable_encodings(row.format) != '\0');
        EXPECT_EQ(row.tag_writable == nullptr, *row.tags == '\0');
        ASSERT_NE(row.backend, nullptr);
    }
    // Sorting brings equal names together, so adjacent_find reaching the end proves there are no
    // duplicates. The copy leaves `names` in table order.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // The same check across all rows: an extension claimed by two formats would leave the lookup
    // by extension with two answers.
    sorted = extensions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sigkit::audio_format_descriptor(static_cast<AudioFormat>(99)), nullptr);
}

}  // namespace
