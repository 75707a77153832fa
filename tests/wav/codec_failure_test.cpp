// What the readers and writers do with files and records they cannot take
// whole: the status they return and the record they leave. Every reader is
// put through the same table of damaged files (reader_cases.hpp).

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
#include "tests/wav/reader_cases.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::WavStatus;
using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using wav_test::expect_empty;
using wav_test::Outcome;
using wav_test::reader_cases;
using wav_test::ReaderCase;

// A short ramp that crosses the whole range.
std::vector<double> ramp(int32_t n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = -1.1 + 2.2 * i / (n - 1);
    return x;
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
        for (std::size_t offset : c.id_offsets()) {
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

TEST(CodecReadFailure, CountsFromZeroToTheTopOfTheFieldInATinyFile) {
    // The count field set to nothing, one frame, and claims far beyond the
    // bytes present: a claim is not allocated, the reader keeps what the
    // file holds.
    TempDir dir;
    const std::string path = dir.file("count.wav");
    for (const ReaderCase& c : reader_cases()) {
        write_file(path, c.valid);
        const Outcome full = c.read(path.c_str());
        ASSERT_EQ(full.status, WavStatus::ok) << c.name;
        for (uint32_t frames : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) + ", count field for " + std::to_string(frames) + " frames");
            Bytes file = c.valid;
            const uint32_t claim = frames * c.count_unit;
            for (int i = 0; i < 4; ++i) file[c.count_offset + i] = static_cast<unsigned char>(claim >> (8 * i));
            write_file(path, file);
            const Outcome o = c.read(path.c_str());
            EXPECT_EQ(o.status, WavStatus::ok);
            EXPECT_EQ(o.sample_rate, full.sample_rate);
            ASSERT_EQ(o.sample_count, static_cast<int32_t>(frames));
            EXPECT_TRUE(std::equal(o.samples.begin(), o.samples.end(), full.samples.begin()));
        }
        for (uint32_t claim : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(c.name) + ", count field " + std::to_string(claim));
            Bytes file = c.valid;
            for (int i = 0; i < 4; ++i) file[c.count_offset + i] = static_cast<unsigned char>(claim >> (8 * i));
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
    {"pcm16 mono", write_mono<sigkit::write_pcm16_mono>},
    {"pcm16 stereo", write_stereo<sigkit::write_pcm16_stereo>},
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
        // With no samples the header alone fits every buffer, so the full
        // disk shows only when the file is closed.
        for (int32_t count : {0, 1010}) {
            SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(count) + " samples");
            EXPECT_EQ(w.write(8000, count, x.data(), "/dev/full"), WavStatus::write_failed);
            EXPECT_EQ(w.write(8000, count, x.data(), dir.file("no/such/dir.wav").c_str()), WavStatus::open_failed);
            EXPECT_EQ(w.write(8000, count, x.data(), dir.path().c_str()), WavStatus::open_failed);
        }
    }
}

TEST(CodecWrite, NonFiniteAndHugeSamplesGiveTheCodesOfTheRangeLimits) {
    // The conversion rule clamps above the range to the top code and below
    // it, and NaN, to code 0; -0.0 is 0.0. So each of these signals must be
    // written exactly as its in-range twin, by every encoder. 1010 samples
    // make two IMA ADPCM blocks.
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = {std::nan(""), inf, -inf, 1e300, -1e300, -0.0, -std::nan("")};
    const double twin[] = {-1.0, 1.0, -1.0, 1.0, -1.0, 0.0, -1.0};
    std::vector<double> x(1010), y(1010);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Runs of one value, so the ADPCM predictor settles on each.
        x[i] = special[(i / 37) % 7];
        y[i] = twin[(i / 37) % 7];
    }
    TempDir dir;
    for (const WriterCase& w : writer_cases) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(w.write(8000, 1010, x.data(), dir.file("special.wav").c_str()), WavStatus::ok);
        ASSERT_EQ(w.write(8000, 1010, y.data(), dir.file("twin.wav").c_str()), WavStatus::ok);
        EXPECT_EQ(read_file(dir.file("special.wav")), read_file(dir.file("twin.wav")));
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
