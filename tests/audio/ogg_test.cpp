// Damaged Ogg Vorbis and Opus files: every frame handed out is the file's,
// and the reading ends with data_corrupt or data_truncated, never ok, when
// a page is damaged, missing or cut.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigkit/audio/audio.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/files.hpp"
#include "tests/support/ogg_pages.hpp"
#include "tests/support/pipes.hpp"

namespace {

using sigkit::Status;
using test_support::Bytes;
using test_support::read_all;

std::string fixture(const std::string& name) { return std::string(SIGKIT_LOSSY_FIXTURES) + "/" + name; }

/// What reading a file gave: the status of open (then of the last read)
/// and the samples.
struct Reading {
    Status opened = Status::ok;
    Status end = Status::ok;
    std::vector<double> samples;
};

Reading read_path(const std::string& path) {
    Reading r;
    sigkit::AudioReader reader;
    r.opened = reader.open(path.c_str());
    if (r.opened == Status::ok) r.end = read_all(reader, &r.samples, 777);
    return r;
}

Reading read_piped(const Bytes& bytes) {
    Reading r;
    test_support::FilledPipe in(bytes);
    sigkit::AudioReader reader;
    r.opened = reader.open(in.read_end());
    if (r.opened == Status::ok) r.end = read_all(reader, &r.samples, 777);
    return r;
}

bool is_prefix(const std::vector<double>& part, const std::vector<double>& whole) {
    return part.size() <= whole.size() &&
           (part.empty() || std::memcmp(part.data(), whole.data(), part.size() * sizeof(double)) == 0);
}

/// Whether `r` keeps the rule against the good reading: the good samples
/// exactly with ok, or a prefix of them then data_corrupt or data_truncated,
/// or a failed open.
bool keeps_the_rule(const Reading& r, const std::vector<double>& good) {
    if (r.opened != Status::ok) return true;
    if (r.end == Status::ok) return r.samples.size() == good.size() && is_prefix(r.samples, good);
    return (r.end == Status::data_corrupt || r.end == Status::data_truncated) && is_prefix(r.samples, good);
}

struct SweepCase {
    const char* name;
    bool built;
};

const SweepCase sweep_cases[] = {
    {"pages.ogg", SIGKIT_TEST_HAVE_VORBISFILE},
    {"stereo.ogg", SIGKIT_TEST_HAVE_VORBISFILE},
    {"pages.opus", SIGKIT_TEST_HAVE_OPUSFILE},
    {"stereo.opus", SIGKIT_TEST_HAVE_OPUSFILE},
};

// Every byte value at offsets across the first audio page (the one after
// the headers) and the last page: header fields, segment table, body. The
// page's CRC is left as it was, so the page is damaged; from a file and
// from a pipe.
TEST(OggDamage, EveryValueAtOffsetsOfTheFirstAndLastAudioPages) {
    test_support::TempDir dir;
    for (const SweepCase& c : sweep_cases) {
        if (!c.built) continue;
        SCOPED_TRACE(c.name);
        const Bytes bytes = test_support::read_file(fixture(c.name));
        const Reading good = read_path(fixture(c.name));
        ASSERT_EQ(good.opened, Status::ok);
        ASSERT_EQ(good.end, Status::ok);
        const std::vector<test_support::OggPage> pages = test_support::ogg_pages(bytes);
        std::size_t first_audio = 0;
        while (first_audio < pages.size() && pages[first_audio].granule <= 0) ++first_audio;
        ASSERT_LT(first_audio, pages.size());
        std::vector<std::size_t> offsets;
        for (const test_support::OggPage* page : {&pages[first_audio], &pages.back()}) {
            const std::size_t body = 27 + bytes[page->offset + 26];
            // The capture pattern, the flags, the granule position's low
            // byte, the sequence number, the CRC, the segment count, the
            // body's first and last bytes.
            for (std::size_t within : {std::size_t{0}, std::size_t{5}, std::size_t{6}, std::size_t{18}, std::size_t{22},
                                       std::size_t{26}, body, page->size - 1}) {
                offsets.push_back(page->offset + within);
            }
        }
        int runs = 0;
        int broken = 0;
        int ok_wrong = 0;
        const std::string path = dir.file("damaged");
        for (std::size_t at : offsets) {
            for (int value = 0; value < 256; ++value) {
                if (value == bytes[at]) continue;
                Bytes damaged = bytes;
                damaged[at] = static_cast<unsigned char>(value);
                test_support::write_file(path, damaged);
                for (bool piped : {false, true}) {
                    const Reading r = piped ? read_piped(damaged) : read_path(path);
                    ++runs;
                    if (!keeps_the_rule(r, good.samples)) {
                        ++broken;
                        if (r.opened == Status::ok && r.end == Status::ok) ++ok_wrong;
                        if (broken <= 10) {
                            ADD_FAILURE() << "byte " << at << " = " << value << (piped ? " piped" : "") << ": open "
                                          << sigkit::status_name(r.opened) << ", end " << sigkit::status_name(r.end)
                                          << ", " << r.samples.size() << " of " << good.samples.size()
                                          << (is_prefix(r.samples, good.samples) ? " (a prefix)" : " (not a prefix)");
                        }
                    }
                }
            }
        }
        EXPECT_EQ(broken, 0) << "of " << runs << " runs; " << ok_wrong << " ok with wrong samples";
    }
}

}  // namespace

namespace {

// Cut after every few bytes, from a file and from a pipe: the good
// reading's frames up to the cut exactly, then data_truncated.
TEST(OggCut, EveryCutGivesAPrefixThenDataTruncated) {
    test_support::TempDir dir;
    std::vector<SweepCase> cases(std::begin(sweep_cases), std::end(sweep_cases));
    cases.push_back({"chained_stereo.ogg", SIGKIT_TEST_HAVE_VORBISFILE});
    for (const SweepCase& c : cases) {
        if (!c.built) continue;
        SCOPED_TRACE(c.name);
        const Bytes bytes = test_support::read_file(fixture(c.name));
        const Reading good = read_path(fixture(c.name));
        ASSERT_EQ(good.end, Status::ok);
        const std::string path = dir.file("cut");
        int failures = 0;
        for (std::size_t keep = 0; keep < bytes.size(); keep += 7) {
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
            test_support::write_file(path, cut);
            for (bool piped : {false, true}) {
                const Reading r = piped ? read_piped(cut) : read_path(path);
                const bool right = r.opened != Status::ok ||
                                   (r.end == Status::data_truncated && is_prefix(r.samples, good.samples));
                if (!right && ++failures <= 10) {
                    ADD_FAILURE() << "cut at " << keep << (piped ? " piped" : "") << ": open "
                                  << sigkit::status_name(r.opened) << ", end " << sigkit::status_name(r.end) << ", "
                                  << r.samples.size() << " of " << good.samples.size()
                                  << (is_prefix(r.samples, good.samples) ? " (a prefix)" : " (not a prefix)");
                }
            }
        }
        EXPECT_EQ(failures, 0);
    }
}


// A cut exactly between two pages, after an audio page, leaves a file of
// whole pages, each with its CRC: only the missing last-page mark tells it
// from a whole file. From a file (where the reader measures the stream by
// its last page) and from a pipe: the frames of the pages kept, then
// data_truncated. (A cut after the header pages is an empty stream, as an
// encoder writes one for no input: ok with 0 frames.)
TEST(OggCut, ACutBetweenPagesIsTruncatedToo) {
    test_support::TempDir dir;
    int cuts = 0;
    for (const SweepCase& c : sweep_cases) {
        if (!c.built) continue;
        SCOPED_TRACE(c.name);
        const Bytes bytes = test_support::read_file(fixture(c.name));
        const Reading good = read_path(fixture(c.name));
        ASSERT_EQ(good.end, Status::ok);
        const std::vector<test_support::OggPage> pages = test_support::ogg_pages(bytes);
        const std::string path = dir.file("cut");
        for (std::size_t p = 1; p < pages.size(); ++p) {
            if (pages[p - 1].granule <= 0) continue;  // no audio page kept
            ++cuts;
            const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(pages[p].offset));
            test_support::write_file(path, cut);
            for (bool piped : {false, true}) {
                const Reading r = piped ? read_piped(cut) : read_path(path);
                if (r.opened != Status::ok) continue;  // the headers themselves cut
                EXPECT_EQ(r.end, Status::data_truncated) << "before page " << p << (piped ? " piped" : "");
                EXPECT_TRUE(is_prefix(r.samples, good.samples)) << "before page " << p << (piped ? " piped" : "");
            }
        }
    }
    if (SIGKIT_TEST_HAVE_VORBISFILE || SIGKIT_TEST_HAVE_OPUSFILE) {
        EXPECT_GT(cuts, 0);
    }
}

}  // namespace

namespace {

// An empty input encoded: the headers and no audio page, either without a
// last page (as ffmpeg writes it) or with the last header page marked as
// the stream's end. Ok with 0 frames, from a file and from a pipe.
TEST(OggEmpty, HeadersOnlyAreZeroFrames) {
    test_support::TempDir dir;
    const std::string path = dir.file("empty");
    const SweepCase empty_cases[] = {{"empty.ogg", SIGKIT_TEST_HAVE_VORBISFILE},
                                     {"empty.opus", SIGKIT_TEST_HAVE_OPUSFILE}};
    for (const SweepCase& c : empty_cases) {
        if (!c.built) continue;
        for (bool marked : {false, true}) {
            Bytes bytes = test_support::read_file(fixture(c.name));
            if (marked) {
                const test_support::OggPage last = test_support::ogg_pages(bytes).back();
                bytes[last.offset + 5] |= 0x04;
                test_support::fix_ogg_crc(&bytes, last.offset);
            }
            test_support::write_file(path, bytes);
            for (bool piped : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << (marked ? " marked" : "") << (piped ? " piped" : ""));
                test_support::FilledPipe in(bytes);
                sigkit::AudioReader reader;
                ASSERT_EQ(piped ? reader.open(in.read_end()) : reader.open(path.c_str()), Status::ok);
                EXPECT_EQ(reader.info().frame_count, piped ? -1 : 0);
                std::vector<double> got;
                EXPECT_EQ(read_all(reader, &got), Status::ok);
                EXPECT_TRUE(got.empty());
                EXPECT_EQ(reader.seek(0), piped ? Status::not_seekable : Status::ok);
                EXPECT_EQ(read_all(reader, &got), Status::ok);
                EXPECT_TRUE(got.empty());
            }
        }
    }
}

}  // namespace

namespace {

#if SIGKIT_TEST_HAVE_VORBISFILE
// A chain whose second link is cut or damaged before its first frame (in
// its headers or its first audio page): the first link's frames, exactly,
// then data_truncated for a cut and data_corrupt for damage that a good
// page follows, from a file (whose count is the first link's) and from a
// pipe.
TEST(OggChain, SecondLinkCutOrDamagedBeforeItsFramesKeepsTheFirst) {
    const Reading first = read_path(fixture("stereo.ogg"));
    ASSERT_EQ(first.end, Status::ok);
    const Bytes bytes = test_support::read_file(fixture("chained_stereo.ogg"));
    const std::vector<test_support::OggPage> pages = test_support::ogg_pages(bytes);
    std::size_t second = 1;
    while (second < pages.size() && (pages[second].flags & 0x02) == 0) ++second;
    ASSERT_EQ(second + 3, pages.size());
    enum class Change { cut, damage, remove };
    const struct {
        std::size_t page;  ///< of the second link: 0 its first header page, 2 its first audio page
        Change change;
        std::size_t at;    ///< within the page: bytes kept, or the byte changed
        Status end;
    } cases[] = {
        {0, Change::cut, 20, Status::data_truncated},
        {1, Change::cut, 100, Status::data_truncated},
        {2, Change::cut, 30, Status::data_truncated},
        {0, Change::damage, 0, Status::data_corrupt},   // its capture pattern
        {0, Change::damage, 40, Status::data_corrupt},
        {1, Change::damage, 22, Status::data_corrupt},  // its CRC
        // Its first audio page is its last: nothing good follows it.
        {2, Change::damage, 300, Status::data_truncated},
        {2, Change::remove, 0, Status::data_truncated},
    };
    test_support::TempDir dir;
    const std::string path = dir.file("chain");
    for (const auto& c : cases) {
        const test_support::OggPage& page = pages[second + c.page];
        Bytes changed = bytes;
        if (c.change == Change::cut) {
            changed.resize(page.offset + c.at);
        } else if (c.change == Change::damage) {
            changed[page.offset + c.at] ^= 0x20;
        } else {
            changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(page.offset),
                          changed.begin() + static_cast<std::ptrdiff_t>(page.offset + page.size));
        }
        test_support::write_file(path, changed);
        for (bool piped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "page " << c.page << " change " << static_cast<int>(c.change) << " at "
                                            << c.at << (piped ? " piped" : ""));
            test_support::FilledPipe in(changed);
            sigkit::AudioReader reader;
            ASSERT_EQ(piped ? reader.open(in.read_end()) : reader.open(path.c_str()), Status::ok);
            EXPECT_EQ(reader.info().frame_count, piped ? -1 : 22050);
            std::vector<double> got;
            EXPECT_EQ(read_all(reader, &got), c.end);
            EXPECT_TRUE(got == first.samples);
        }
    }
}
#endif

}  // namespace

namespace {

// Whole pages taken out, or a sequence number changed (the CRC set right
// again, so only the sequence tells): the frames before the gap exactly,
// then data_corrupt; without its last page the file ends early:
// data_truncated. From a file and from a pipe.
TEST(OggMissingPage, TheFramesBeforeTheGapThenAStatus) {
    enum class Which { first_audio, middle, last };
    const struct {
        SweepCase file;
        Which page;
        bool renumber;  ///< the page kept, its sequence number one more
        Status end;
    } cases[] = {
        {{"pages.ogg", SIGKIT_TEST_HAVE_VORBISFILE}, Which::first_audio, false, Status::data_corrupt},
        {{"pages.ogg", SIGKIT_TEST_HAVE_VORBISFILE}, Which::middle, false, Status::data_corrupt},
        {{"pages.ogg", SIGKIT_TEST_HAVE_VORBISFILE}, Which::middle, true, Status::data_corrupt},
        {{"pages.ogg", SIGKIT_TEST_HAVE_VORBISFILE}, Which::last, false, Status::data_truncated},
        {{"pages.opus", SIGKIT_TEST_HAVE_OPUSFILE}, Which::first_audio, false, Status::data_corrupt},
        {{"pages.opus", SIGKIT_TEST_HAVE_OPUSFILE}, Which::middle, false, Status::data_corrupt},
        {{"pages.opus", SIGKIT_TEST_HAVE_OPUSFILE}, Which::middle, true, Status::data_corrupt},
        {{"pages.opus", SIGKIT_TEST_HAVE_OPUSFILE}, Which::last, false, Status::data_truncated},
    };
    test_support::TempDir dir;
    const std::string path = dir.file("gap");
    for (const auto& c : cases) {
        if (!c.file.built) continue;
        const Bytes bytes = test_support::read_file(fixture(c.file.name));
        const Reading good = read_path(fixture(c.file.name));
        ASSERT_EQ(good.end, Status::ok);
        const std::vector<test_support::OggPage> pages = test_support::ogg_pages(bytes);
        std::size_t first_audio = 0;
        while (first_audio < pages.size() && pages[first_audio].granule <= 0) ++first_audio;
        const std::size_t index =
            c.page == Which::first_audio ? first_audio : c.page == Which::middle ? pages.size() - 3 : pages.size() - 1;
        const test_support::OggPage& page = pages[index];
        Bytes changed = bytes;
        if (c.renumber) {
            changed[page.offset + 18] = static_cast<unsigned char>(page.sequence + 1);
            test_support::fix_ogg_crc(&changed, page.offset);
        } else {
            changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(page.offset),
                          changed.begin() + static_cast<std::ptrdiff_t>(page.offset + page.size));
        }
        test_support::write_file(path, changed);
        for (bool piped : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.file.name << " page " << index
                                            << (c.renumber ? " renumbered" : " taken out") << (piped ? " piped" : ""));
            const Reading r = piped ? read_piped(changed) : read_path(path);
            ASSERT_EQ(r.opened, Status::ok);
            EXPECT_EQ(r.end, c.end);
            EXPECT_TRUE(is_prefix(r.samples, good.samples));
            EXPECT_LT(r.samples.size(), good.samples.size());
            if (c.page == Which::first_audio) {
                EXPECT_TRUE(r.samples.empty());
            }
        }
    }
}

}  // namespace

namespace {

// Noise after a whole file (every stream ended) is no part of it: every
// frame, ok, from a file and from a pipe.
TEST(OggJunk, AfterAWholeFileIsIgnored) {
    test_support::TempDir dir;
    const std::string path = dir.file("junk");
    for (const SweepCase& c : sweep_cases) {
        if (!c.built) continue;
        SCOPED_TRACE(c.name);
        const Reading good = read_path(fixture(c.name));
        Bytes bytes = test_support::read_file(fixture(c.name));
        unsigned seed = 12345;
        for (int i = 0; i < 5000; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes.push_back(static_cast<unsigned char>(seed >> 16));
        }
        test_support::write_file(path, bytes);
        for (const Reading& r : {read_path(path), read_piped(bytes)}) {
            EXPECT_EQ(r.opened, Status::ok);
            EXPECT_EQ(r.end, Status::ok);
            EXPECT_TRUE(r.samples == good.samples);
        }
    }
}

}  // namespace

namespace {

// A header page cut short or damaged: no frames, the open fails, from a
// file and from a pipe. Cut inside the first page, the bytes are too few
// to tell the format by.
TEST(OggHeaders, CutOrDamagedFailTheOpen) {
    test_support::TempDir dir;
    const std::string path = dir.file("headers");
    for (const SweepCase& c : sweep_cases) {
        if (!c.built) continue;
        const Bytes bytes = test_support::read_file(fixture(c.name));
        const std::vector<test_support::OggPage> pages = test_support::ogg_pages(bytes);
        const struct {
            std::size_t page;
            bool cut;  ///< else a byte of its body changed
            Status opened;
        } cases[] = {
            {0, true, Status::unexpected_layout},
            {1, true, Status::header_truncated},
            {0, false, Status::invalid_header},
            {1, false, Status::invalid_header},
        };
        for (const auto& h : cases) {
            const test_support::OggPage& page = pages[h.page];
            Bytes changed = bytes;
            if (h.cut) {
                changed.resize(page.offset + page.size / 2);
            } else {
                changed[page.offset + page.size - 3] ^= 0x01;
            }
            test_support::write_file(path, changed);
            for (bool piped : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << " page " << h.page << (h.cut ? " cut" : " damaged")
                                                << (piped ? " piped" : ""));
                const Reading r = piped ? read_piped(changed) : read_path(path);
                EXPECT_EQ(r.opened, h.opened);
            }
        }
    }
}

}  // namespace
