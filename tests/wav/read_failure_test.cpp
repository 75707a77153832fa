// What every reader does with files it cannot take whole: the status it
// returns and the record it leaves. One table of damaged files, put through
// every reader (reader_cases.hpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sigkit/wav/wav.hpp"
#include "tests/support/files.hpp"
#include "tests/support/wav_bytes.hpp"
#include "tests/wav/reader_cases.hpp"

namespace {

using sigkit::Status;
using test_support::Bytes;
using test_support::concat;
using test_support::TempDir;
using test_support::write_file;
using wav_test::expect_empty;
using wav_test::Outcome;
using wav_test::reader_cases;
using wav_test::ReaderCase;

TEST(ReadFailure, MissingFileAndDirectoryLeaveAnEmptyRecord) {
    TempDir dir;
    for (const ReaderCase& c : reader_cases()) {
        SCOPED_TRACE(c.name);
        Outcome o = c.read(dir.file("absent.wav").c_str());
        EXPECT_EQ(o.status, Status::open_failed);
        expect_empty(o);
        o = c.read(dir.path().c_str());
        EXPECT_EQ(o.status, Status::read_failed);
        expect_empty(o);
    }
}

TEST(ReadFailure, EveryHeaderPrefixIsReportedAndLeavesAnEmptyRecord) {
    TempDir dir;
    const std::string path = dir.file("cut.wav");
    for (const ReaderCase& c : reader_cases()) {
        for (std::size_t size = 0; size < c.header_size; ++size) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            write_file(path, Bytes(c.valid.begin(), c.valid.begin() + static_cast<long>(size)));
            const Outcome o = c.read(path.c_str());
            EXPECT_EQ(o.status, Status::header_truncated);
            expect_empty(o);
        }
    }
}

TEST(ReadFailure, OtherFormsAndOtherFilesAreRejected) {
    struct Case {
        const char* what;
        std::size_t at;
        const char* bytes;
    };
    const Case cases[] = {{"RIFX, the big-endian container", 0, "RIFX"},
                          {"another RIFF form", 8, "AVI "},
                          {"a RIFF form of its own", 0, "FORM"}};
    TempDir dir;
    const std::string path = dir.file("x.wav");
    for (const ReaderCase& c : reader_cases()) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + k.what);
            Bytes file = c.valid;
            std::copy(k.bytes, k.bytes + 4, file.begin() + static_cast<long>(k.at));
            write_file(path, file);
            const Outcome o = c.read(path.c_str());
            EXPECT_EQ(o.status, Status::unexpected_layout);
            expect_empty(o);
        }
        SCOPED_TRACE(std::string(c.name) + ", not a WAV file");
        write_file(path, Bytes(c.valid.size(), 'x'));
        const Outcome o = c.read(path.c_str());
        EXPECT_EQ(o.status, Status::unexpected_layout);
        expect_empty(o);
    }
}

/// The bytes written as hexadecimal digits (spaces ignored).
Bytes from_hex(const std::string& text) {
    Bytes bytes;
    std::string digits;
    for (char ch : text) {
        if (ch != ' ') digits += ch;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

TEST(ReadFailure, AHeaderThatReadWavRefusesEveryReaderRefuses) {
    // A rate past 2^31 - 1: invalid_header and an empty record from every
    // reader, as from read_wav and probe_wav.
    TempDir dir;
    const std::string path = dir.file("h.wav");
    struct Field {
        const char* what;
        std::size_t at, size;
        uint32_t value;
    };
    for (const ReaderCase& c : reader_cases()) {
        for (const Field& f : {Field{"rate 0xFFFFFFFF", 24, 4, 0xFFFFFFFF}, Field{"rate 2^31", 24, 4, 0x80000000}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.what);
            Bytes file = c.valid;
            test_support::set_le(&file, f.at, f.value, static_cast<int>(f.size));
            write_file(path, file);
            const Outcome o = c.read(path.c_str());
            EXPECT_EQ(o.status, Status::invalid_header);
            expect_empty(o);
            sigkit::SignalHolder<sigkit::MultiSignal> all;
            EXPECT_EQ(sigkit::read_wav(all.get(), path.c_str()), Status::invalid_header);
        }
    }
    // Two files on which the per-encoding readers once said ok: a rate
    // field of 0xFFFFFFFF (read as -1), and an IMA ADPCM "fmt " whose
    // wSamplesPerBlock is 0, without "fact", beside one whole block (read as
    // no samples).
    struct Case {
        const char* what;
        Bytes file;
        Status (*read)(sigkit::MonoSignal*, const char*);
    };
    const Case cases[] = {
        {"16-bit, rate 0xFFFFFFFF",
         concat(from_hex("52494646 64000000 57415645 666d7420 10000000 0100 0100 ffffffff feffffff 0200 1000 "
                         "64617461 40000000"),
                Bytes(64, 0)),
         sigkit::read_pcm16_mono},
        {"IMA ADPCM, wSamplesPerBlock 0",
         concat(from_hex("52494646 28010000 57415645 666d7420 14000000 1100 0100 401f0000 00401f00 0001 0400 "
                         "0200 0000 64617461 00010000"),
                Bytes(256, 0)),
         sigkit::read_ima_adpcm_mono},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.file);
        sigkit::MonoSignal mono{7, 7, 7, nullptr};
        EXPECT_EQ(c.read(&mono, path.c_str()), Status::invalid_header);
        EXPECT_EQ(mono.sample_rate, 0);
        EXPECT_EQ(mono.sample_count, 0);
        EXPECT_EQ(mono.samples, nullptr);
        sigkit::SignalHolder<sigkit::MultiSignal> all;
        EXPECT_EQ(sigkit::read_wav(all.get(), path.c_str()), Status::invalid_header);
        sigkit::WavInfo info;
        EXPECT_EQ(sigkit::probe_wav(&info, path.c_str()), Status::invalid_header);
    }
}

TEST(ReadFailure, EachChunkIdIsCheckedAtItsPlace) {
    // A damaged "RIFF", "WAVE", "fmt " or "data" id is not a WAV layout the
    // walk can take either; a damaged "fact" id leaves a file without
    // "fact", which reads by its data.
    TempDir dir;
    const std::string path = dir.file("id.wav");
    for (const ReaderCase& c : reader_cases()) {
        write_file(path, c.valid);
        const Outcome full = c.read(path.c_str());
        ASSERT_EQ(full.status, Status::ok) << c.name;
        for (std::size_t offset : c.id_offsets()) {
            for (std::size_t byte = 0; byte < 4; ++byte) {
                SCOPED_TRACE(std::string(c.name) + ", id at " + std::to_string(offset) + ", byte " +
                             std::to_string(byte));
                Bytes damaged = c.valid;
                damaged[offset + byte] ^= 0x20;  // "RIFF" becomes "rIFF", "fact" becomes "Fact", ...
                write_file(path, damaged);
                const Outcome o = c.read(path.c_str());
                if (c.field_at(offset).role == wav_test::FieldRole::fact_id) {
                    EXPECT_EQ(o.status, Status::ok);
                    ASSERT_EQ(o.sample_count, c.count_without_fact);
                    EXPECT_TRUE(std::equal(o.samples.begin(), o.samples.end(), full.samples.begin()));
                } else {
                    EXPECT_EQ(o.status, Status::unexpected_layout);
                    expect_empty(o);
                }
            }
        }
    }
}

TEST(ReadFailure, ShortDataKeepsTheSamplesPresentAndInventsNone) {
    TempDir dir;
    const std::string path = dir.file("short.wav");
    for (const ReaderCase& c : reader_cases()) {
        write_file(path, c.valid);
        const Outcome full = c.read(path.c_str());
        ASSERT_EQ(full.status, Status::ok) << c.name;
        for (std::size_t size = c.header_size; size < c.valid.size(); ++size) {
            const std::size_t data_bytes = size - c.header_size;
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(data_bytes) + " data bytes");
            write_file(path, Bytes(c.valid.begin(), c.valid.begin() + static_cast<long>(size)));
            const Outcome o = c.read(path.c_str());
            if (data_bytes >= c.data_needed) {  // only the pad byte is missing
                EXPECT_EQ(o.status, Status::ok);
                EXPECT_EQ(o.samples, full.samples);
                continue;
            }
            EXPECT_EQ(o.status, Status::data_truncated);
            EXPECT_EQ(o.sample_rate, full.sample_rate);
            EXPECT_EQ(o.bits_per_sample, full.bits_per_sample);
            ASSERT_EQ(o.sample_count, c.count_for(data_bytes));
            ASSERT_EQ(o.samples.size(), static_cast<std::size_t>(o.sample_count * c.channels));
            EXPECT_TRUE(std::equal(o.samples.begin(), o.samples.end(), full.samples.begin()));
        }
    }
}

TEST(ReadFailure, CountFieldFromNothingToTheTopOfTheField) {
    // The count field (the data size, or dwSampleLength) set to nothing, to
    // one frame, and to claims far beyond the bytes present, in the whole
    // file and in files cut short: a claim is never allocated, the reader
    // keeps what the file holds. The data size 0xFFFFFFFF is the mark of a
    // writer that could not seek back: the data run to the end of the file.
    TempDir dir;
    const std::string path = dir.file("count.wav");
    for (const ReaderCase& c : reader_cases()) {
        write_file(path, c.valid);
        const Outcome full = c.read(path.c_str());
        ASSERT_EQ(full.status, Status::ok) << c.name;
        auto with_count = [&](uint32_t value, std::size_t data_bytes) {
            Bytes file = c.valid;
            test_support::set_le(&file, c.count_offset, value, 4);
            file.resize(c.header_size + data_bytes);
            write_file(path, file);
            return c.read(path.c_str());
        };
        const std::size_t bytes_present = c.valid.size() - c.header_size;
        for (uint32_t frames : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) + ", count field for " + std::to_string(frames) + " frames");
            const Outcome o = with_count(frames * c.count_unit, bytes_present);
            EXPECT_EQ(o.status, Status::ok);
            EXPECT_EQ(o.sample_rate, full.sample_rate);
            ASSERT_EQ(o.sample_count, static_cast<int32_t>(frames));
            EXPECT_TRUE(std::equal(o.samples.begin(), o.samples.end(), full.samples.begin()));
        }
        for (uint32_t claim : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
            for (std::size_t data_bytes : {std::size_t{0}, std::size_t{1}, bytes_present / 2, bytes_present}) {
                SCOPED_TRACE(std::string(c.name) + ", count field " + std::to_string(claim) + ", " +
                             std::to_string(data_bytes) + " data bytes");
                const Outcome o = with_count(claim, data_bytes);
                const bool streaming = claim == 0xFFFFFFFFu && c.count_is_data_size;
                EXPECT_EQ(o.status, streaming ? Status::ok : Status::data_truncated);
                // Every sample the bytes hold is kept. The mono 8-bit and
                // G.711 readers take a pad byte present as a sample here,
                // since it is a byte of the file after the header; the IMA
                // ADPCM reader drops the zero that only the count asked for.
                ASSERT_EQ(o.sample_count, c.count_for(data_bytes));
                const std::size_t decoded =
                    std::min(o.samples.size(), static_cast<std::size_t>(c.count_for(c.data_needed) * c.channels));
                EXPECT_TRUE(std::equal(full.samples.begin(), full.samples.begin() + static_cast<long>(decoded),
                                       o.samples.begin()));
            }
        }
    }
}

TEST(ReadFailure, BytesAfterTheDeclaredDataAreIgnored) {
    // A data size of half the data: the rest, whatever it holds, is not read.
    TempDir dir;
    for (const ReaderCase& c : reader_cases()) {
        if (!c.count_is_data_size) continue;
        SCOPED_TRACE(c.name);
        Bytes file = c.valid;
        test_support::set_le(&file, c.count_offset, c.data_needed / 2 / c.count_unit * c.count_unit, 4);
        write_file(dir.file("long.wav"), file);
        const Outcome o = c.read(dir.file("long.wav").c_str());
        EXPECT_EQ(o.status, Status::ok);
        EXPECT_EQ(o.sample_count, static_cast<int32_t>(c.data_needed / 2 / c.count_unit));
    }
}

}  // namespace
