// The chunk walk on layouts built byte by byte: every size field of a file
// with chunks before and after "fmt " set to the values that break walkers,
// the streaming sizes, RF64's ds64 against the 32-bit sizes, the ambiguous
// layouts, and a pipe, which the walk never seeks on.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sigkit/wav/internal/seam.hpp"
#include "sigkit/wav/wav.hpp"
#include "tests/support/files.hpp"
#include "tests/support/wav_bytes.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::MultiSignal;
using sigkit::Status;
using test_support::Bytes;
using test_support::chunk;
using test_support::fmt_contents;
using test_support::TempDir;
using test_support::wave_form;
using test_support::write_file;

const std::vector<int> four = {16384, -16384, 8192, -1};

// What read_wav and read_pcm16_mono make of a file: the same status and
// samples (for a 16-bit mono file), or the same failure.
struct Read {
    Status status;
    std::vector<int> values;  // times 32768
};

Read read_both(const Bytes& file) {
    TempDir dir;
    write_file(dir.file("w.wav"), file);
    sigkit::SignalHolder<MultiSignal> all;
    Read r{sigkit::read_wav(all.get(), dir.file("w.wav").c_str()), {}};
    for (int64_t i = 0; i < all->frame_count * all->channel_count; ++i) {
        r.values.push_back(static_cast<int>(all->samples[i] * 32768));
    }
    sigkit::SignalHolder<MonoSignal> mono;
    const Status classic = sigkit::read_pcm16_mono(mono.get(), dir.file("w.wav").c_str());
    EXPECT_EQ(classic, r.status) << "read_pcm16_mono";
    EXPECT_EQ(mono->sample_count, static_cast<int32_t>(r.values.size())) << "read_pcm16_mono";
    return r;
}

// RIFF(70) WAVE, JUNK(4), fmt(16), LIST(5 + pad), data(8): every chunk
// before the data is one a walker must get past.
struct Layout {
    uint32_t riff = 0, junk = 4, fmt = 16, list = 5, data = 8;
    Bytes bytes() const {
        return wave_form({chunk("JUNK", Bytes(4, 0), junk), chunk("fmt ", fmt_contents(1, 1, 8000, 16, 2), fmt),
                          chunk("LIST", Bytes{'I', 'N', 'F', 'O', 'x'}, list),
                          chunk("data", test_support::pcm16_data(four), data)},
                         riff);
    }
};

TEST(ChunkWalk, EverySizeFieldAtTheValuesThatBreakWalkers) {
    const Status ok = Status::ok, layout = Status::unexpected_layout;
    const std::vector<int> none, one = {16384};
    struct Case {
        const char* what;
        uint32_t Layout::*field;
        uint32_t value;
        Status status;
        std::vector<int> values;
    };
    // The RIFF size bounds nothing; a chunk before the data whose size
    // runs past the end (or lands the walk on bytes that are no chunk)
    // leaves a complete RIFF form with no data chunk: unexpected_layout.
    const Case cases[] = {
        {"RIFF size 0 (placeholder)", &Layout::riff, 0, ok, four},
        {"RIFF size 1, far short of the chunks", &Layout::riff, 1, ok, four},
        {"RIFF size 3", &Layout::riff, 3, ok, four},
        {"RIFF size 0x7FFFFFFF, past the file", &Layout::riff, 0x7FFFFFFF, ok, four},
        {"RIFF size 0xFFFFFFFF (placeholder)", &Layout::riff, 0xFFFFFFFF, ok, four},
        {"JUNK size 0: the walk lands on its contents", &Layout::junk, 0, layout, none},
        {"JUNK size 1, and its pad byte", &Layout::junk, 1, layout, none},
        {"JUNK size 3: the pad byte makes it 4", &Layout::junk, 3, ok, four},
        {"JUNK size 0x7FFFFFFF", &Layout::junk, 0x7FFFFFFF, layout, none},
        {"JUNK size 0xFFFFFFFF", &Layout::junk, 0xFFFFFFFF, layout, none},
        {"fmt size 0", &Layout::fmt, 0, layout, none},
        {"fmt size 1", &Layout::fmt, 1, layout, none},
        {"fmt size 15", &Layout::fmt, 15, layout, none},
        {"fmt size 0x7FFFFFFF", &Layout::fmt, 0x7FFFFFFF, layout, none},
        {"fmt size 0xFFFFFFFF", &Layout::fmt, 0xFFFFFFFF, layout, none},
        {"LIST size 0", &Layout::list, 0, layout, none},
        {"LIST size 1", &Layout::list, 1, layout, none},
        {"LIST size 3", &Layout::list, 3, layout, none},
        {"LIST size 0x7FFFFFFF", &Layout::list, 0x7FFFFFFF, layout, none},
        {"LIST size 0xFFFFFFFF", &Layout::list, 0xFFFFFFFF, layout, none},
        // The RIFF size claims the data's bytes: an empty data chunk.
        {"data size 0", &Layout::data, 0, ok, none},
        {"data size 1: no complete sample", &Layout::data, 1, ok, none},
        {"data size 3: one sample, the odd byte unread", &Layout::data, 3, ok, one},
        {"data size 0x7FFFFFFF: a short file", &Layout::data, 0x7FFFFFFF, Status::data_truncated, four},
        {"data size 0xFFFFFFFF: to the end of the file", &Layout::data, 0xFFFFFFFF, ok, four},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.riff = static_cast<uint32_t>(l.bytes().size() - 8);
        l.*c.field = c.value;
        const Read r = read_both(l.bytes());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.values, c.values);
    }
}

TEST(ChunkWalk, AFileThatEndsBeforeItsDataIsCutShortUnlessItsFormIsComplete) {
    // The same bytes, cut before the data chunk: header_truncated while the
    // RIFF size claims more (or is a placeholder), unexpected_layout when
    // the form is complete without a data chunk.
    Layout l;
    const Bytes full = l.bytes();
    const Bytes cut(full.begin(), full.begin() + 60);  // inside the LIST chunk
    Bytes complete = cut;
    test_support::set_le(&complete, 4, complete.size() - 8, 4);
    Bytes placeholder = cut;
    test_support::set_le(&placeholder, 4, 0xFFFFFFFF, 4);
    Bytes riff_short = cut;
    test_support::set_le(&riff_short, 4, 20, 4);
    EXPECT_EQ(read_both(cut).status, Status::header_truncated);
    EXPECT_EQ(read_both(placeholder).status, Status::header_truncated);
    EXPECT_EQ(read_both(complete).status, Status::unexpected_layout);
    EXPECT_EQ(read_both(riff_short).status, Status::unexpected_layout);
}

TEST(ChunkWalk, StreamingDataSizes) {
    // 0xFFFFFFFF always means "to the end"; 0 does when bytes follow that
    // the RIFF size does not claim; so does sox's pipe mark 0x7FFFF000 with
    // the RIFF size that sox writes beside it. Any other size past the end
    // is a short file.
    const Bytes fmt = chunk("fmt ", fmt_contents(1, 1, 8000, 16, 2));
    const Bytes data = test_support::pcm16_data(four);
    struct Case {
        const char* what;
        uint32_t riff, data_size;
        Status status;
        bool length_unknown;
        std::size_t values;
    };
    const Case cases[] = {
        {"both 0xFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF, Status::ok, true, 4},
        {"data 0xFFFFFFFF, RIFF right", 44, 0xFFFFFFFF, Status::ok, true, 4},
        {"both 0", 0, 0, Status::ok, true, 4},
        {"data 0, RIFF 0xFFFFFFFF", 0xFFFFFFFF, 0, Status::ok, true, 4},
        {"data 0, RIFF as for an empty file", 36, 0, Status::ok, true, 4},
        {"data 0, RIFF claiming the bytes", 44, 0, Status::ok, false, 0},
        {"data 0x7FFFF000, RIFF 0x7FFFF024 (sox's pipe mark)", 0x7FFFF024, 0x7FFFF000, Status::ok, true, 4},
        {"data 0x7FFFF000, RIFF for the bytes present", 44, 0x7FFFF000, Status::data_truncated, false, 4},
        {"data 0x7FFFF000, RIFF 0xFFFFFFFF", 0xFFFFFFFF, 0x7FFFF000, Status::data_truncated, false, 4},
        {"data 0x7FFFF002, RIFF to match", 0x7FFFF026, 0x7FFFF002, Status::data_truncated, false, 4},
        {"data 0x7FFFEFFE, RIFF to match", 0x7FFFF022, 0x7FFFEFFE, Status::data_truncated, false, 4},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = wave_form({fmt, chunk("data", data, c.data_size)}, c.riff);
        const Read r = read_both(file);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.values.size(), c.values);
        write_file(dir.file("s.wav"), file);
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, dir.file("s.wav").c_str()), Status::ok);
        EXPECT_EQ(info.length_unknown, c.length_unknown);
        EXPECT_EQ(info.frame_count, static_cast<int64_t>(c.values));
        EXPECT_EQ(info.truncated, c.status == Status::data_truncated);
    }
    // No bytes after a data size of 0: an empty file, whatever the RIFF size.
    sigkit::WavInfo info;
    write_file(dir.file("e.wav"), wave_form({fmt, chunk("data", {}, 0)}, 0));
    ASSERT_EQ(sigkit::probe_wav(&info, dir.file("e.wav").c_str()), Status::ok);
    EXPECT_FALSE(info.length_unknown);
    EXPECT_EQ(info.frame_count, 0);
}

Bytes ds64(uint64_t riff, uint64_t data, uint64_t samples) {
    Bytes b;
    test_support::put_le(&b, riff, 8);
    test_support::put_le(&b, data, 8);
    test_support::put_le(&b, samples, 8);
    test_support::put_le(&b, 0, 4);
    return chunk("ds64", b);
}

TEST(ChunkWalk, Rf64SizesComeFromDs64OnlyForPlaceholderFields) {
    const Bytes fmt = chunk("fmt ", fmt_contents(1, 1, 8000, 16, 2));
    const Bytes data = test_support::pcm16_data(four);
    struct Case {
        const char* what;
        std::string form;
        Bytes first;  // the chunk before "fmt "
        uint32_t data_size;
        Status status;
        std::size_t values;
    };
    const Case cases[] = {
        {"RF64, data size from ds64", "RF64", ds64(76, 8, 4), 0xFFFFFFFF, Status::ok, 4},
        {"BW64, data size from ds64", "BW64", ds64(76, 8, 4), 0xFFFFFFFF, Status::ok, 4},
        {"ds64 smaller than the data", "RF64", ds64(76, 4, 2), 0xFFFFFFFF, Status::ok, 2},
        {"ds64 beyond the file", "RF64", ds64(76, 1000, 500), 0xFFFFFFFF, Status::data_truncated, 4},
        {"ds64 smaller than the 32-bit size, which wins", "RF64", ds64(76, 2, 1), 8, Status::ok, 4},
        {"ds64 larger than the 32-bit size, which wins", "RF64", ds64(76, 1000, 500), 6, Status::ok, 3},
        {"RF64 without ds64: a streaming size", "RF64", chunk("JUNK", Bytes(28, 0)), 0xFFFFFFFF, Status::ok, 4},
        {"ds64 after the first chunk is not read", "RF64", chunk("JUNK", Bytes(28, 0)) , 0xFFFFFFFF, Status::ok, 4},
        {"ds64 in a RIFF form is not read", "RIFF", ds64(76, 2, 1), 0xFFFFFFFF, Status::ok, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> chunks = {c.first, fmt, chunk("data", data, c.data_size)};
        if (std::string(c.what) == "ds64 after the first chunk is not read") {
            chunks.insert(chunks.begin() + 1, ds64(76, 2, 1));
        }
        const Read r = read_both(wave_form(chunks, 0xFFFFFFFF, c.form));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.values, std::vector<int>(four.begin(), four.begin() + static_cast<long>(c.values)));
    }
}

TEST(ChunkWalk, AmbiguousLayouts) {
    const Bytes data = chunk("data", test_support::pcm16_data(four));
    TempDir dir;
    // A "fmt " size that lies while the ids sit where the 16-bit writer puts
    // them: the per-encoding reader keeps reading such a file by those
    // places, as it always has; read_wav follows the walk, which the size
    // sends into the middle of the data chunk's header.
    Bytes lying = wave_form({chunk("fmt ", fmt_contents(1, 1, 8000, 16, 2)), data});
    test_support::set_le(&lying, 16, 18, 4);
    write_file(dir.file("lying.wav"), lying);
    sigkit::SignalHolder<MonoSignal> mono;
    EXPECT_EQ(sigkit::read_pcm16_mono(mono.get(), dir.file("lying.wav").c_str()), Status::ok);
    EXPECT_EQ(mono->sample_count, 4);
    sigkit::SignalHolder<MultiSignal> all;
    EXPECT_EQ(sigkit::read_wav(all.get(), dir.file("lying.wav").c_str()), Status::unexpected_layout);

    // A second "data" chunk is listed, never read.
    const Bytes two_data = wave_form({chunk("fmt ", fmt_contents(1, 1, 8000, 16, 2)), data,
                                      chunk("data", test_support::pcm16_data({1, 2}))});
    EXPECT_EQ(read_both(two_data).values, four);
    // An EXTENSIBLE format whose GUID is not of the standard family, and
    // format tags sigkit does not decode, are described but not read.
    Bytes odd_guid = test_support::fmt_extensible(1, 1, 8000, 16, 16, 4);
    odd_guid[39] ^= 0xFF;
    for (const Bytes& fmt : {odd_guid, fmt_contents(0x31, 1, 8000, 0, 65, 2, {0x40, 0x01}),  // GSM 6.10
                             fmt_contents(0x55, 1, 8000, 0, 1, 0)}) {                        // MPEG layer 3
        write_file(dir.file("u.wav"), wave_form({chunk("fmt ", fmt), data}));
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, dir.file("u.wav").c_str()), Status::ok);
        EXPECT_EQ(info.encoding, sigkit::SampleEncoding::unsupported);
        EXPECT_EQ(sigkit::read_wav(all.reset(), dir.file("u.wav").c_str()), Status::unsupported_encoding);
        EXPECT_EQ(all->samples, nullptr);
        EXPECT_EQ(sigkit::read_pcm16_mono(mono.reset(), dir.file("u.wav").c_str()), Status::unsupported_encoding);
        EXPECT_EQ(mono->samples, nullptr);
    }
}

TEST(ChunkWalk, ARiffSizeOfZeroOrEndingBeforeTheDataLetsTheWalkGoOnPastTheData) {
    // On a regular file the walk goes on past the data to find "fmt " or to
    // list the chunks after it; a RIFF size of 0, or one that ends before
    // the data, cannot be where the form ends, so the walk runs to the end
    // of the file.
    const Bytes fmt = chunk("fmt ", fmt_contents(1, 1, 8000, 16, 2));
    const Bytes data = chunk("data", test_support::pcm16_data(four));
    const Bytes list = chunk("LIST", Bytes{'I', 'N', 'F', 'O'});
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        uint32_t riff;
        const char* listed;
    };
    const Case cases[] = {
        {"fmt after the data, RIFF 0", {data, fmt}, 0, "data,fmt "},
        {"fmt after the data, RIFF ending before the data", {data, fmt}, 8, "data,fmt "},
        {"LIST after the data, RIFF 0", {fmt, data, list}, 0, "fmt ,data,LIST"},
        {"LIST after the data, RIFF ending inside fmt", {fmt, data, list}, 16, "fmt ,data,LIST"},
        {"LIST after the data, RIFF ending with the data", {fmt, data, list}, 4 + 24 + 16, "fmt ,data"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = wave_form(c.chunks, c.riff);
        EXPECT_EQ(read_both(file).values, four);
        write_file(dir.file("w.wav"), file);
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, dir.file("w.wav").c_str()), Status::ok);
        std::string listed;
        for (int32_t i = 0; i < info.chunk_count; ++i) listed += (i ? "," : "") + std::string(info.chunks[i].id);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(info.frame_count, 4);
    }
}

TEST(ChunkWalk, OnAPipeTheWalkNeverSeeks) {
    // The same layouts through a pipe: "data" before "fmt " cannot be read
    // without going back, so it is refused; everything else reads as from
    // a file, the streaming sizes included.
    const Bytes fmt = chunk("fmt ", fmt_contents(1, 1, 8000, 16, 2));
    const Bytes data = chunk("data", test_support::pcm16_data(four));
    struct Case {
        const char* what;
        Bytes file;
        Status status;
        int64_t frames_known;  // frame_count before reading
    };
    const Case cases[] = {
        {"LIST before data", wave_form({fmt, chunk("LIST", Bytes(5, 'x')), data}), Status::ok, 4},
        {"data before fmt", wave_form({data, fmt}), Status::unexpected_layout, 0},
        {"streaming size", wave_form({fmt, chunk("data", test_support::pcm16_data(four), 0xFFFFFFFF)}, 0xFFFFFFFF),
         Status::ok, -1},
        {"size 0 and a placeholder RIFF size", wave_form({fmt, chunk("data", test_support::pcm16_data(four), 0)}, 0),
         Status::ok, -1},
        {"a short file", wave_form({fmt, chunk("data", test_support::pcm16_data(four), 100)}),
         Status::data_truncated, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], c.file.data(), c.file.size()), static_cast<ssize_t>(c.file.size()));
        close(fds[1]);
        std::FILE* in = fdopen(fds[0], "rb");
        ASSERT_NE(in, nullptr);
        sigkit::internal::StreamReader reader(in, true);
        const Status opened = reader.open();
        if (c.status == Status::unexpected_layout) {
            EXPECT_EQ(opened, c.status);
            continue;
        }
        ASSERT_EQ(opened, Status::ok);
        EXPECT_FALSE(reader.seekable());
        EXPECT_EQ(reader.info().frame_count, c.frames_known);
        double out[16];
        int64_t got = 0;
        EXPECT_EQ(reader.read(out, 16, &got), c.status);
        ASSERT_EQ(got, 4);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i] * 32768, four[static_cast<std::size_t>(i)]);
    }
}

}  // namespace
