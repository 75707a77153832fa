// Every value 0 to 255 at every byte of the header of a valid file, through
// the matching reader: each gives a status and an empty record, or valid
// data; and what happens follows from what the field is to the reader. A
// file whose ids stay at their places is read by those places, so a size
// field that stops agreeing with them changes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/files.hpp"
#include "tests/wav/reader_cases.hpp"

namespace {

using sigkit::Status;
using test_support::Bytes;
using test_support::TempDir;
using test_support::write_file;
using wav_test::FieldRole;
using wav_test::Outcome;
using wav_test::ReaderCase;

int32_t field_value(const Bytes& f, std::size_t offset, std::size_t size) {
    uint32_t v = 0;
    for (std::size_t i = size; i-- > 0;) v = (v << 8) | f[offset + i];
    if (size == 2) return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
}

bool same_data(const Outcome& a, const Outcome& b) {
    return a.status == b.status && a.sample_count == b.sample_count && a.samples == b.samples;
}

/// What is wrong with `o`, read from `file` (the valid file with one header
/// byte changed at `offset`), or "" when nothing is.
std::string problem_with(const ReaderCase& c, const Outcome& original, const Bytes& file, std::size_t offset,
                         const Outcome& o) {
    std::ostringstream problem;
    const bool empty_status = o.status == Status::unexpected_layout || o.status == Status::invalid_header ||
                              o.status == Status::unsupported_encoding;
    if (empty_status) {
        if (o.sample_rate != 0 || o.bits_per_sample != 0 || o.sample_count != 0 || !o.arrays_null) {
            problem << "status " << sigkit::status_message(o.status) << " but the record is not empty";
        }
    } else if (o.status == Status::ok || o.status == Status::data_truncated ||
               o.status == Status::format_mismatch) {
        if (o.arrays_null || o.sample_count < 0 ||
            o.samples.size() != static_cast<std::size_t>(o.sample_count) * static_cast<std::size_t>(c.channels)) {
            problem << "count " << o.sample_count << " with " << o.samples.size() << " values";
        }
        for (double x : o.samples) {
            // Within -1 .. +1 - resolution, on the grid of the encoding.
            if (!(x >= -1.0 && x < 1.0) || std::fmod(x, c.resolution) != 0.0) {
                problem << "sample " << x << " is not a value of this encoding";
                break;
            }
        }
    } else {
        problem << "unexpected status: " << sigkit::status_message(o.status);
    }
    if (!problem.str().empty()) return problem.str();

    const wav_test::Field& field = c.field_at(offset);
    const Status format_status = wav_test::expected_format_status(
        c, static_cast<unsigned>(field_value(file, 20, 2) & 0xFFFF), static_cast<unsigned>(field_value(file, 22, 2) & 0xFFFF),
        static_cast<unsigned>(field_value(file, 34, 2) & 0xFFFF));
    switch (field.role) {
        case FieldRole::chunk_id:
            if (o.status != Status::unexpected_layout) problem << "a damaged chunk id was taken";
            break;
        case FieldRole::fact_id:
            // The chunk walk finds the file's "fmt " and "data" chunks and no
            // "fact": the data decide the count.
            if (o.status != Status::ok || o.sample_count != c.count_without_fact ||
                !std::equal(o.samples.begin(), o.samples.end(), original.samples.begin())) {
                problem << "a file without its fact chunk did not read by its data";
            }
            break;
        case FieldRole::format:
        case FieldRole::bits:
            if (o.status != format_status) {
                problem << "status " << sigkit::status_message(o.status) << ", expected "
                        << sigkit::status_message(format_status);
            } else if (format_status != Status::unsupported_encoding &&
                       (o.sample_count != original.sample_count || o.samples != original.samples ||
                        o.sample_rate != original.sample_rate)) {
                problem << "a format field changed the samples";
            } else if (format_status != Status::unsupported_encoding &&
                       o.bits_per_sample != (field.role == FieldRole::bits ? field_value(file, field.offset, 2)
                                                                           : original.bits_per_sample)) {
                problem << "bits_per_sample is not the field as found";
            }
            break;
        case FieldRole::ignored:
            if (!same_data(o, original) || o.sample_rate != original.sample_rate ||
                o.bits_per_sample != original.bits_per_sample) {
                problem << "an ignored field changed the outcome";
            }
            break;
        case FieldRole::sample_rate:
            if (field_value(file, field.offset, 4) <= 0) {
                // 0, or past 2^31 - 1, which the record cannot hold:
                // refused, as read_wav refuses it.
                if (o.status != Status::invalid_header) problem << "a rate of 0 or past 2^31 - 1 was taken";
            } else if (!same_data(o, original) || o.bits_per_sample != original.bits_per_sample ||
                       o.sample_rate != field_value(file, field.offset, 4)) {
                problem << "the rate field did more than set sample_rate";
            }
            break;
        case FieldRole::geometry:
            if (!empty_status &&
                (o.sample_rate != original.sample_rate || o.bits_per_sample != original.bits_per_sample)) {
                problem << "a count or size field changed the rate or bits";
            }
            break;
    }
    return problem.str();
}

class HeaderBytes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HeaderBytes, EveryValueAtEveryHeaderByteGivesAStatusOrValidData) {
    const ReaderCase& c = wav_test::reader_cases()[GetParam()];
    TempDir dir;
    const std::string path = dir.file("h.wav");
    write_file(path, c.valid);
    const Outcome original = c.read(path.c_str());
    ASSERT_EQ(original.status, Status::ok);
    // One byte is rewritten in place for each case, which keeps the 90,000
    // or so reads of the whole table quick.
    std::fstream patch(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(patch.is_open());
    Bytes file = c.valid;
    for (std::size_t offset = 0; offset < c.header_size; ++offset) {
        for (int value = 0; value < 256; ++value) {
            if (value == c.valid[offset]) continue;
            file[offset] = static_cast<unsigned char>(value);
            patch.seekp(static_cast<std::streamoff>(offset));
            patch.put(static_cast<char>(value));
            patch.flush();
            ASSERT_TRUE(patch.good());
            const std::string problem = problem_with(c, original, file, offset, c.read(path.c_str()));
            // The first problem is enough: the rest would repeat it.
            ASSERT_EQ(problem, "") << "header byte " << offset << " set to " << value;
        }
        file[offset] = c.valid[offset];
        patch.seekp(static_cast<std::streamoff>(offset));
        patch.put(static_cast<char>(c.valid[offset]));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, HeaderBytes, ::testing::Range<std::size_t>(0, wav_test::reader_case_count), [](const auto& info) {
    std::string name;  // "pcm16 mono" gives "Pcm16Mono", "mu-law" "MuLaw"
    bool word_start = true;
    for (const char ch : std::string(wav_test::reader_cases()[info.param].name)) {
        const auto u = static_cast<unsigned char>(ch);
        if (std::isalnum(u)) name += static_cast<char>(word_start ? std::toupper(u) : u);
        word_start = !std::isalnum(u);
    }
    return name;
});

}  // namespace
