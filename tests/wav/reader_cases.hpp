#pragma once
// One small valid file of our writer for every reader, with what the tests
// of bad input need to know about it: where its header ends, where its
// chunk ids and count field sit, what each header field is to the reader,
// and how many samples a cut-short file still holds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sigkit/wav/wav.hpp"
#include "tests/support/files.hpp"

namespace wav_test {

/// What a reader left behind, with both channels of a stereo record
/// interleaved.
struct Outcome {
    sigkit::Status status;
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t sample_count;
    bool arrays_null;
    std::vector<double> samples;
};

/// Calls the reader with a record full of garbage (to show that every field
/// is written), copies what it left and releases its arrays.
template <sigkit::Status (*Read)(sigkit::MonoSignal*, const char*)>
Outcome read_mono(const char* path);
template <sigkit::Status (*Read)(sigkit::StereoSignal*, const char*)>
Outcome read_stereo(const char* path);

/// Expects the record a failed header leaves: zeros and null arrays.
void expect_empty(const Outcome& o);

/// What a header field is to a reader.
enum class FieldRole {
    chunk_id,     ///< compared: anything else gives unexpected_layout
    fact_id,      ///< compared: anything else makes it a file without "fact", found by the chunk walk
    ignored,      ///< read and never used: the outcome does not change
    sample_rate,  ///< stored in sample_rate, nothing else changes
    format,       ///< format tag or channel count: decides the status, never the samples
    bits,         ///< stored in bits_per_sample (signed 16-bit) by linear PCM readers; decides the status
    geometry,     ///< decides how many samples there are and where they lie
};

struct Field {
    std::size_t offset;
    std::size_t size;
    FieldRole role;
};

struct ReaderCase {
    const char* name;
    std::function<Outcome(const char*)> read;
    std::size_t header_size;
    std::vector<Field> fields;       // the whole header, in order
    std::size_t count_offset;        // the 32-bit field that gives the count
    uint32_t count_unit;             // what one frame adds to it: its bytes for linear PCM, else 1
    test_support::Bytes valid;       // a file of our writer
    std::size_t data_needed;         // the data bytes its header announces
    int32_t channels;
    /// The samples per channel that `data_bytes` complete bytes after the
    /// header hold, for a file cut short.
    std::function<int32_t(std::size_t data_bytes)> count_for;
    /// The smallest step between two decoded sample values.
    double resolution;
    /// What the reader decodes: the encoding, and for linear PCM whether
    /// the count field is the data size (a streaming size there reads to
    /// the end of the file).
    sigkit::SampleEncoding encoding;
    bool count_is_data_size;
    /// The samples a file without its "fact" chunk reads to (the data's
    /// own count); -1 for the layouts without one.
    int32_t count_without_fact;

    /// The chunk id offsets of `fields`.
    std::vector<std::size_t> id_offsets() const;
    /// The field that holds the header byte at `offset`.
    const Field& field_at(std::size_t offset) const;
};

/// The status a reader of case `c` owes a file whose format fields hold
/// `tag`, `channels` and `bits`: ok, format_mismatch, or
/// unsupported_encoding (worked out from the format rules, not by the
/// library).
sigkit::Status expected_format_status(const ReaderCase& c, unsigned tag, unsigned channels, unsigned bits);

/// Every reader: 16-bit mono and stereo, 8-bit mono and stereo, mu-law,
/// A-law and IMA ADPCM, each with a file made by its writer.
const std::vector<ReaderCase>& reader_cases();
constexpr std::size_t reader_case_count = 7;

}  // namespace wav_test
