// What the 8-bit, G.711 and IMA ADPCM readers and writers do with files and
// records they cannot take whole: the status they return and the record
// they leave. Every reader is put through the same table of damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sigkit/wav/wav.hpp"
#include "tests/support/files.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::WavStatus;
using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// What a reader left behind, with both channels of a stereo record
// interleaved.
struct Outcome {
    WavStatus status;
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t sample_count;
    bool arrays_null;
    std::vector<double> samples;
};

double dummy;

template <WavStatus (*Read)(MonoSignal*, const char*)>
Outcome read_mono(const char* path) {
    MonoSignal s{-7, -7, -7, &dummy};  // garbage, to show that every field is written
    Outcome o{Read(&s, path), s.sample_rate, s.bits_per_sample, s.sample_count, s.samples == nullptr, {}};
    for (int32_t i = 0; i < s.sample_count; ++i) o.samples.push_back(s.samples[i]);
    std::free(s.samples);
    return o;
}

template <WavStatus (*Read)(StereoSignal*, const char*)>
Outcome read_stereo(const char* path) {
    StereoSignal s{-7, -7, -7, &dummy, &dummy};
    Outcome o{Read(&s, path), s.sample_rate, s.bits_per_sample, s.sample_count,
              s.left == nullptr && s.right == nullptr, {}};
    for (int32_t i = 0; i < s.sample_count; ++i) {
        o.samples.push_back(s.left[i]);
        o.samples.push_back(s.right[i]);
    }
    std::free(s.left);
    std::free(s.right);
    return o;
}

void expect_empty(const Outcome& o) {
    EXPECT_EQ(o.sample_rate, 0);
    EXPECT_EQ(o.bits_per_sample, 0);
    EXPECT_EQ(o.sample_count, 0);
    EXPECT_TRUE(o.arrays_null);
}

// A short ramp that crosses the whole range, odd in length so that the mono
// files carry a pad byte.
std::vector<double> ramp(int32_t n) {
    std::vector<double> x(n);
    for (int32_t i = 0; i < n; ++i) x[i] = -1.1 + 2.2 * i / (n - 1);
    return x;
}

struct ReaderCase {
    const char* name;
    std::function<Outcome(const char*)> read;
    std::size_t header_size;
    std::vector<std::size_t> id_offsets;
    Bytes valid;                 // a file of our writer
    std::size_t data_needed;     // the data bytes its header announces
    int32_t channels;
    // The samples per channel that `data_bytes` complete bytes after the
    // header hold, for a file cut short.
    std::function<int32_t(std::size_t data_bytes)> count_for;
};

std::vector<ReaderCase> reader_cases() {
    TempDir dir;
    const std::string path = dir.file("v.wav");
    std::vector<ReaderCase> cases;
    {
        std::vector<double> x = ramp(9);
        MonoSignal s{8000, 8, 9, x.data()};
        EXPECT_EQ(sigkit::write_pcm8_mono(&s, path.c_str()), WavStatus::ok);
        cases.push_back({"pcm8 mono", read_mono<sigkit::read_pcm8_mono>, 44, {0, 8, 12, 36}, read_file(path), 9, 1,
                         [](std::size_t d) { return static_cast<int32_t>(d); }});
    }
    {
        std::vector<double> l = ramp(5), r = ramp(5);
        StereoSignal s{8000, 8, 5, l.data(), r.data()};
        EXPECT_EQ(sigkit::write_pcm8_stereo(&s, path.c_str()), WavStatus::ok);
        cases.push_back({"pcm8 stereo", read_stereo<sigkit::read_pcm8_stereo>, 44, {0, 8, 12, 36},
                         read_file(path), 10, 2, [](std::size_t d) { return static_cast<int32_t>(d / 2); }});
    }
    {
        std::vector<double> x = ramp(9);
        MonoSignal s{8000, 16, 9, x.data()};
        EXPECT_EQ(sigkit::write_mulaw_mono(&s, path.c_str()), WavStatus::ok);
        cases.push_back({"mu-law", read_mono<sigkit::read_mulaw_mono>, 58, {0, 8, 12, 38, 50}, read_file(path), 9, 1,
                         [](std::size_t d) { return static_cast<int32_t>(d); }});
        EXPECT_EQ(sigkit::write_alaw_mono(&s, path.c_str()), WavStatus::ok);
        cases.push_back({"A-law", read_mono<sigkit::read_alaw_mono>, 58, {0, 8, 12, 38, 50}, read_file(path), 9, 1,
                         [](std::size_t d) { return static_cast<int32_t>(d); }});
    }
    {
        std::vector<double> x = ramp(1100);
        MonoSignal s{8000, 16, 1100, x.data()};
        EXPECT_EQ(sigkit::write_ima_adpcm_mono(&s, path.c_str()), WavStatus::ok);
        // A block header gives one sample, each code byte two more.
        cases.push_back({"IMA ADPCM", read_mono<sigkit::read_ima_adpcm_mono>, 60, {0, 8, 12, 40, 52},
                         read_file(path), 512, 1, [](std::size_t d) {
                             const std::size_t rest = d % 256;
                             return static_cast<int32_t>(505 * (d / 256) + (rest >= 4 ? 1 + 2 * (rest - 4) : 0));
                         }});
    }
    return cases;
}

TEST(CodecReadFailure, MissingFileAndDirectoryLeaveAnEmptyRecord) {
    TempDir dir;
    for (const ReaderCase& c : reader_cases()) {
        SCOPED_TRACE(c.name);
        Outcome o = c.read(dir.file("absent.wav").c_str());
        EXPECT_EQ(o.status, WavStatus::open_failed);
        expect_empty(o);
        o = c.read(dir.path().c_str());
        EXPECT_EQ(o.status, WavStatus::read_failed);
        expect_empty(o);
    }
}

TEST(CodecReadFailure, EveryHeaderPrefixIsReportedAndLeavesAnEmptyRecord) {
    TempDir dir;
    const std::string path = dir.file("cut.wav");
    for (const ReaderCase& c : reader_cases()) {
        for (std::size_t size = 0; size < c.header_size; ++size) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            write_file(path, Bytes(c.valid.begin(), c.valid.begin() + static_cast<long>(size)));
            const Outcome o = c.read(path.c_str());
            EXPECT_EQ(o.status, WavStatus::header_truncated);
            expect_empty(o);
        }
    }
}

TEST(CodecReadFailure, EachChunkIdIsCheckedAtItsPlace) {
    TempDir dir;
    const std::string path = dir.file("id.wav");
    for (const ReaderCase& c : reader_cases()) {
        write_file(path, c.valid);
        ASSERT_EQ(c.read(path.c_str()).status, WavStatus::ok) << c.name;
        for (std::size_t offset : c.id_offsets) {
            for (std::size_t byte = 0; byte < 4; ++byte) {
                SCOPED_TRACE(std::string(c.name) + ", id at " + std::to_string(offset) + ", byte " +
                             std::to_string(byte));
                Bytes damaged = c.valid;
                damaged[offset + byte] ^= 0x20;  // "RIFF" becomes "rIFF", "fact" becomes "Fact", ...
                write_file(path, damaged);
                const Outcome o = c.read(path.c_str());
                EXPECT_EQ(o.status, WavStatus::unexpected_layout);
                expect_empty(o);
            }
        }
    }
}

TEST(CodecReadFailure, ShortDataKeepsTheSamplesPresentAndInventsNone) {
    TempDir dir;
    const std::string path = dir.file("short.wav");
    for (const ReaderCase& c : reader_cases()) {
        write_file(path, c.valid);
        const Outcome full = c.read(path.c_str());
        ASSERT_EQ(full.status, WavStatus::ok) << c.name;
        for (std::size_t size = c.header_size; size < c.valid.size(); ++size) {
            const std::size_t data_bytes = size - c.header_size;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(data_bytes) + " data bytes");
            write_file(path, Bytes(c.valid.begin(), c.valid.begin() + static_cast<long>(size)));
            const Outcome o = c.read(path.c_str());
            if (data_bytes >= c.data_needed) {  // only the pad byte is missing
                EXPECT_EQ(o.status, WavStatus::ok);
                EXPECT_EQ(o.samples, full.samples);
                continue;
            }
            EXPECT_EQ(o.status, WavStatus::data_truncated);
            EXPECT_EQ(o.sample_rate, full.sample_rate);
            EXPECT_EQ(o.bits_per_sample, full.bits_per_sample);
            ASSERT_EQ(o.sample_count, c.count_for(data_bytes));
            ASSERT_EQ(o.samples.size(), static_cast<std::size_t>(o.sample_count * c.channels));
            EXPECT_TRUE(std::equal(o.samples.begin(), o.samples.end(), full.samples.begin()));
        }
    }
}

TEST(CodecReadFailure, HugeCountsInATinyFileAreNotAllocated) {
    // A declared count far beyond the bytes present: the reader reads what
    // is there instead of allocating for the claim.
    TempDir dir;
    const std::string path = dir.file("huge.wav");
    struct Patch {
        const char* name;
        std::size_t offset;  // of the 32-bit field that gives the count
    };
    const Patch patches[] = {{"pcm8 mono", 40}, {"pcm8 stereo", 40}, {"mu-law", 46}, {"A-law", 46}, {"IMA ADPCM", 48}};
    const std::vector<ReaderCase> cases = reader_cases();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const ReaderCase& c = cases[k];
        ASSERT_STREQ(c.name, patches[k].name);
        write_file(path, c.valid);
        const Outcome full = c.read(path.c_str());
        for (uint32_t claim : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(c.name) + ", count field " + std::to_string(claim));
            Bytes file = c.valid;
            for (int i = 0; i < 4; ++i) file[patches[k].offset + i] = static_cast<unsigned char>(claim >> (8 * i));
            write_file(path, file);
            const Outcome o = c.read(path.c_str());
            EXPECT_EQ(o.status, WavStatus::data_truncated);
            // Every sample the data hold is kept. The mono 8-bit and G.711
            // readers also take the pad byte as a sample here, since it is a
            // byte of the file after the header; the IMA ADPCM reader drops
            // the zero that only the count asked for.
            const std::size_t bytes_present = c.valid.size() - c.header_size;
            ASSERT_EQ(o.sample_count, c.count_for(bytes_present));
            const std::size_t decoded = static_cast<std::size_t>(c.count_for(c.data_needed) * c.channels);
            EXPECT_TRUE(std::equal(full.samples.begin(), full.samples.begin() + static_cast<long>(decoded),
                                   o.samples.begin()));
        }
    }
}

struct WriterCase {
    const char* name;
    std::function<WavStatus(int32_t rate, int32_t count, const double* samples, const char* path)> write;
};

template <WavStatus (*Write)(const MonoSignal*, const char*)>
WavStatus write_mono(int32_t rate, int32_t count, const double* samples, const char* path) {
    MonoSignal s{rate, 16, count, const_cast<double*>(samples)};
    return Write(&s, path);
}

template <WavStatus (*Write)(const StereoSignal*, const char*)>
WavStatus write_stereo(int32_t rate, int32_t count, const double* samples, const char* path) {
    StereoSignal s{rate, 16, count, const_cast<double*>(samples), const_cast<double*>(samples)};
    return Write(&s, path);
}

const WriterCase writer_cases[] = {
    {"pcm8 mono", write_mono<sigkit::write_pcm8_mono>},
    {"pcm8 stereo", write_stereo<sigkit::write_pcm8_stereo>},
    {"mu-law", write_mono<sigkit::write_mulaw_mono>},
    {"A-law", write_mono<sigkit::write_alaw_mono>},
    {"IMA ADPCM", write_mono<sigkit::write_ima_adpcm_mono>},
};

TEST(CodecWriteFailure, FullDiskAndMissingDirectoryAreReported) {
    std::vector<double> x = ramp(1010);
    TempDir dir;
    for (const WriterCase& w : writer_cases) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(w.write(8000, 1010, x.data(), "/dev/full"), WavStatus::write_failed);
        EXPECT_EQ(w.write(8000, 1010, x.data(), dir.file("no/such/dir.wav").c_str()), WavStatus::open_failed);
        EXPECT_EQ(w.write(8000, 1010, x.data(), dir.path().c_str()), WavStatus::open_failed);
    }
}

TEST(CodecWriteFailure, InvalidRecordsLeaveAnExistingFileAlone) {
    TempDir dir;
    const std::string path = dir.file("keep.wav");
    const Bytes original = {1, 2, 3};
    double one = 0.0;
    for (const WriterCase& w : writer_cases) {
        SCOPED_TRACE(w.name);
        write_file(path, original);
        EXPECT_EQ(w.write(8000, -1, &one, path.c_str()), WavStatus::invalid_signal);
        EXPECT_EQ(w.write(8000, 1, nullptr, path.c_str()), WavStatus::invalid_signal);
        EXPECT_EQ(read_file(path), original);
    }
    EXPECT_EQ(sigkit::write_mulaw_mono(nullptr, path.c_str()), WavStatus::invalid_signal);
    EXPECT_EQ(sigkit::write_alaw_mono(nullptr, path.c_str()), WavStatus::invalid_signal);
    EXPECT_EQ(sigkit::write_ima_adpcm_mono(nullptr, path.c_str()), WavStatus::invalid_signal);
    EXPECT_EQ(sigkit::write_pcm8_mono(nullptr, path.c_str()), WavStatus::invalid_signal);
    EXPECT_EQ(sigkit::write_pcm8_stereo(nullptr, path.c_str()), WavStatus::invalid_signal);
    EXPECT_EQ(read_file(path), original);
}

TEST(CodecWriteFailure, SizesPastTheSigned32BitFieldsAreRefusedBeforeWriting) {
    // The checks come before any sample is read, so one-element arrays do.
    TempDir dir;
    const std::string path = dir.file("keep.wav");
    const Bytes original = {1, 2, 3};
    const int32_t max = std::numeric_limits<int32_t>::max();
    double one = 0.0;
    struct Case {
        const char* what;
        std::function<WavStatus()> write;
    };
    const Case cases[] = {
        {"pcm8 mono, RIFF size 36 + n", [&] { return write_mono<sigkit::write_pcm8_mono>(8000, max - 35, &one, path.c_str()); }},
        {"pcm8 stereo, data 2 n", [&] { return write_stereo<sigkit::write_pcm8_stereo>(8000, max / 2, &one, path.c_str()); }},
        {"pcm8 mono, byte rate", [&] { return write_mono<sigkit::write_pcm8_mono>(max, 1, &one, path.c_str()); }},
        {"mu-law, RIFF size n + 50", [&] { return write_mono<sigkit::write_mulaw_mono>(8000, max - 49, &one, path.c_str()); }},
        {"A-law, RIFF size n + 50", [&] { return write_mono<sigkit::write_alaw_mono>(8000, max, &one, path.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, original);
        EXPECT_EQ(c.write(), WavStatus::too_large);
        EXPECT_EQ(read_file(path), original);
    }
}

}  // namespace
