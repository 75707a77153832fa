#pragma once
// The compatibility wing: what the classic per-encoding readers and writers
// (sigkit/wav/pcm8.hpp, pcm16.hpp, g711.hpp, ima_adpcm.hpp) keep from the
// time before read_wav and WavReader. New code reads and writes through the
// one WAV stack (the chunk walk, the encoding table, the streaming reader
// and writer); this wing only keeps the files these readers have always
// read reading to the same records and statuses.
//
// The fixed header layouts that the per-encoding writers produce (44 bytes
// for linear PCM, 58 for G.711, 60 for IMA ADPCM), and how the
// per-encoding readers take a header: by those fixed positions when the
// file's chunk ids sit exactly there, by the chunk walk otherwise.
//
// The fixed reading is kept for the files it has always read, so that each
// of them reads to the same record as before whatever its size fields say
// (a "fmt " size that disagrees with the ids' positions, a RIFF size that
// lies); the walk serves every other layout (chunks before the data, longer
// "fmt " chunks, RF64, ...). On files whose sizes are right the two agree.

#include <cstddef>
#include <cstdint>

#include "sigkit/wav/encoding.hpp"
#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/core/internal/read_stream.hpp"
#include "sigkit/wav/internal/riff_chunks.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

/// A writer's fixed header: its size, the chunk ids at their offsets, and
/// where the fields that the readers take beyond "fmt " sit.
struct FixedLayout {
    std::size_t header_size;
    ChunkId ids[5];
    std::size_t id_count;
    std::size_t fmt_contents;      ///< offset of the "fmt " contents (20 in every layout)
    std::size_t fmt_size;          ///< bytes of "fmt " contents
    std::size_t fact_length;       ///< offset of dwSampleLength, 0 when the layout has no "fact"
    std::size_t data_size;         ///< offset of the data chunk's size field
};

constexpr FixedLayout linear_pcm_layout{
    44, {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {36, "data"}}, 4, 20, riff::fmt_pcm_size, 0, 40};
constexpr FixedLayout g711_layout{
    58, {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {38, "fact"}, {50, "data"}}, 5, 20, riff::fmt_ex_size, 46, 54};
constexpr FixedLayout ima_adpcm_layout{
    60, {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {40, "fact"}, {52, "data"}}, 5, 20, riff::fmt_ima_size, 48, 56};

/// What a per-encoding reader takes from a header, wherever it was found.
struct ClassicHeader {
    bool fixed = false;            ///< read at the fixed positions
    FormatChunk format;            ///< sub_format_tag resolved; fields as stored
    SampleEncoding encoding = SampleEncoding::unsupported;
    bool has_samples_per_block = false;  ///< IMA ADPCM's wSamplesPerBlock (always at fixed positions)
    bool has_fact = false;
    uint32_t fact_length = 0;
    uint32_t data_size_field = 0;  ///< as stored
    uint64_t data_size = 0;        ///< declared (64-bit with ds64)
    bool data_to_end = false;      ///< a streaming size: the data run to the end of the file
    bool data_pipe_mark = false;   ///< data_to_end by sox's pipe mark
};

/// Reads the header of a file laid out as `layout` or findable by the walk,
/// leaving `in` at the first byte of sample data. Errors as walk_riff (the
/// fixed reading giving no other error than read_failed), and
/// invalid_header for a rate past 2^31 - 1 or an IMA ADPCM samples-per-block
/// field of 0, which read_wav refuses too.
Status read_classic_header(ByteCursor& in, const FixedLayout& layout, ClassicHeader* header);

/// Whether the "fact" count decides how many samples there are: there is
/// one, and it is not what a writer which could not go back leaves beside
/// data that run to the end: the placeholder 0xFFFFFFFF, sox's pipe mark
/// 0x7FFFF000, or any count beside sox's marked data size (sox counts the
/// frames the marked size would hold).
bool fact_counts(const ClassicHeader& header);

/// What a per-encoding reader that decodes `encoding` with `channels`
/// channels reports for the file's format: ok, format_mismatch (another
/// encoding that sigkit decodes, another channel count, or a sample width
/// other than the reader's: 1 or 2 bytes for the 8- and 16-bit readers, 8
/// bits for G.711, 4 for IMA ADPCM), or unsupported_encoding (an encoding
/// that sigkit cannot decode at all).
Status classic_format_status(const ClassicHeader& header, SampleEncoding encoding, int32_t channels);

/// The one opening every classic reader makes: the file, its header and
/// what its format means for the reader.
class ClassicFile {
public:
    explicit ClassicFile(const char* path) : stream_(path), in_(stream_.get()) {}

    /// Opens the file and reads its header (read_classic_header) for a
    /// reader of `encoding` in `channels` channels: open_failed, the
    /// header's errors, or unsupported_encoding for a file no reader
    /// decodes; ok otherwise, with format_status() saying what the reader
    /// reports when the data read well (ok or format_mismatch).
    Status open(const FixedLayout& layout, SampleEncoding encoding, int32_t channels);

    ByteCursor& in() { return in_; }
    const ClassicHeader& header() const { return header_; }
    Status format_status() const { return format_status_; }

private:
    ReadStream stream_;
    ByteCursor in_;
    ClassicHeader header_;
    Status format_status_ = Status::ok;
};

}  // namespace sigkit::internal
