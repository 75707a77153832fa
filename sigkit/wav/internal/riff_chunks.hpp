#pragma once
// The RIFF/WAVE container, described once: the field layout of the chunks
// this library reads and writes ("fmt " in its 16-, 18-, 20-byte, ADPCM and
// EXTENSIBLE forms, "fact", "ds64"), the parsed "fmt " chunk, and the chunk
// walker that every reader, probe_wav, the tests and the fuzz models use to
// find them. The rules for ambiguous files are listed in sigkit/wav/info.hpp.

#include <cstddef>
#include <cstdint>

#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

class MetadataCollector;

namespace riff {

constexpr std::size_t form_header_size = 12;  ///< "RIFF", size, "WAVE"
constexpr std::size_t chunk_header_size = 8;  ///< id, size
constexpr uint32_t size_placeholder = 0xFFFFFFFFu;
/// The data size that sox writes when it cannot seek back to a pipe's
/// header (rounded down to whole blocks, so 0x7FFFEFFF for 24-bit mono),
/// with the RIFF size to match and a "fact" count of the frames it would
/// hold: the data run to the end.
constexpr uint32_t pipe_mark = 0x7FFFF000u;

/// "fmt " fields, by offset in the chunk's contents.
constexpr std::size_t fmt_format_tag = 0;
constexpr std::size_t fmt_channels = 2;
constexpr std::size_t fmt_sample_rate = 4;
constexpr std::size_t fmt_byte_rate = 8;
constexpr std::size_t fmt_block_align = 12;
constexpr std::size_t fmt_bits_per_sample = 14;
constexpr std::size_t fmt_cb_size = 16;            ///< WAVEFORMATEX and later
constexpr std::size_t fmt_samples_per_block = 18;  ///< IMA and MS ADPCM extensions
constexpr std::size_t fmt_ms_coef_count = 20;      ///< MS ADPCM: wNumCoef
constexpr std::size_t fmt_ms_coefs = 22;           ///< MS ADPCM: wNumCoef pairs of signed 16-bit values
constexpr std::size_t fmt_valid_bits = 18;         ///< EXTENSIBLE
constexpr std::size_t fmt_channel_mask = 20;       ///< EXTENSIBLE
constexpr std::size_t fmt_sub_format = 24;         ///< EXTENSIBLE: a 16-byte GUID
constexpr std::size_t fmt_pcm_size = 16;
constexpr std::size_t fmt_ex_size = 18;
constexpr std::size_t fmt_ima_size = 20;
constexpr std::size_t fmt_extensible_size = 40;
constexpr uint16_t extensible_cb_size = 22;

/// A sub-format GUID is the format tag (2 bytes, little-endian) followed by
/// these 14 bytes (KSDATAFORMAT_SUBTYPE_* = {tag-0000-0010-8000-00AA00389B71}).
constexpr unsigned char sub_format_guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

/// "ds64" fields, by offset in the chunk's contents.
constexpr std::size_t ds64_riff_size = 0;
constexpr std::size_t ds64_data_size = 8;
constexpr std::size_t ds64_sample_count = 16;
constexpr std::size_t ds64_table_length = 24;
constexpr std::size_t ds64_size = 28;  ///< without a table: what a reserved JUNK chunk must hold
constexpr std::size_t ds64_table_entry_size = 12;  ///< id, 64-bit size

constexpr uint16_t tag_pcm = 0x0001;
constexpr uint16_t tag_ms_adpcm = 0x0002;
constexpr uint16_t tag_float = 0x0003;
constexpr uint16_t tag_alaw = 0x0006;
constexpr uint16_t tag_mulaw = 0x0007;
constexpr uint16_t tag_ima_adpcm = 0x0011;
constexpr uint16_t tag_extensible = 0xFFFE;

/// The seven coefficient pairs every MS ADPCM file uses.
constexpr int16_t ms_adpcm_standard_coefs[7][2] = {{256, 0},  {512, -256}, {0, 0},     {192, 64},
                                                   {240, 0},  {460, -208}, {392, -232}};
constexpr std::size_t ms_adpcm_max_coefs = 256;  ///< a block's predictor index is one byte

}  // namespace riff

/// A parsed "fmt " chunk. Fields past the chunk's size are 0 and their
/// `has_` flag false.
struct FormatChunk {
    uint32_t chunk_size = 0;
    uint16_t format_tag = 0;      ///< as stored
    uint16_t sub_format_tag = 0;  ///< resolved: the GUID's tag for EXTENSIBLE (0 if its GUID is not the standard form)
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    bool has_cb_size = false;
    uint16_t cb_size = 0;
    uint16_t valid_bits = 0;  ///< EXTENSIBLE only
    uint32_t channel_mask = 0;
    bool has_samples_per_block = false;  ///< ADPCM extension present
    uint16_t samples_per_block = 0;
    uint16_t coef_count = 0;  ///< MS ADPCM coefficient pairs held (the header's, up to 256)
    int16_t coefs[riff::ms_adpcm_max_coefs][2] = {};
};

/// What the "fmt " bytes must hold for parse_format_chunk.
constexpr std::size_t format_chunk_read_max = riff::fmt_ms_coefs + 4 * riff::ms_adpcm_max_coefs;

/// Parses the first `size` bytes of a "fmt " chunk whose size field is
/// `chunk_size`. False when the chunk is too short (under 16 bytes, or an
/// EXTENSIBLE one under 40 or with cbSize under 22).
bool parse_format_chunk(const unsigned char* bytes, std::size_t size, uint32_t chunk_size, FormatChunk* out);

/// The encoding that a parsed "fmt " chunk gives (see sigkit/wav/info.hpp).
SampleEncoding encoding_of(const FormatChunk& format);

/// Whether the fields of a parsed "fmt " chunk, whose encoding is
/// `encoding`, let its data be decoded: ok, or invalid_header for no
/// channels, a rate of 0 or past 2^31 - 1, an ADPCM block that cannot hold its
/// headers (or MS ADPCM without coefficients), or a samples-per-block field
/// of 0 or more than the block holds. For ADPCM *frames_per_block gets the
/// frames a block holds (the field's value when there is one); 1 otherwise.
/// Every reader checks a header here, so that they all refuse the same ones.
Status check_decodable(const FormatChunk& format, SampleEncoding encoding, int32_t* frames_per_block);

/// Whether `data_size_field` is sox's pipe mark for blocks of `block_align`
/// bytes: 0x7FFFF000 rounded down to whole blocks (0x7FFFF000 itself when
/// block_align is 0).
bool is_pipe_mark(uint32_t data_size_field, uint32_t block_align);

/// True when a data chunk of size field `data_size_field`, whose first
/// sample byte is at `data_offset` (where `in` stands), runs to the end of
/// the file as a writer that could not seek back leaves it: 0xFFFFFFFF; 0
/// with bytes following that the RIFF form does not claim (`claimed_end` is
/// where its size says the form ends, 0 for a placeholder size); or sox's
/// pipe mark (is_pipe_mark) with the RIFF size to match (the form ending
/// where the marked data and their pad byte would), in a file that does not
/// hold that much data (on a pipe, which cannot tell, always). On a pipe a
/// size of 0 reads one byte ahead (given back) to see whether bytes follow.
bool data_runs_to_end(uint32_t data_size_field, uint64_t data_offset, ByteCursor& in, uint64_t claimed_end,
                      uint32_t block_align);

/// What the walk found.
struct RiffLayout {
    WavContainer container = WavContainer::riff;
    uint32_t riff_size_field = 0;
    bool has_ds64 = false;
    uint64_t ds64_riff_size = 0;
    uint64_t ds64_data_size = 0;
    uint64_t ds64_sample_count = 0;
    bool has_format = false;
    bool format_valid = false;  ///< parse_format_chunk accepted it
    FormatChunk format;
    bool has_fact = false;
    uint32_t fact_sample_length = 0;
    bool has_data = false;
    uint64_t data_offset = 0;      ///< of the first sample byte
    uint32_t data_size_field = 0;  ///< as stored
    uint64_t data_size = 0;        ///< declared (the ds64 value for a placeholder field); unused with data_to_end
    bool data_to_end = false;      ///< a streaming placeholder: the data run to the end of the file
    bool data_pipe_mark = false;   ///< data_to_end by sox's pipe mark (at most that many bytes)
    int32_t chunk_count = 0;
    WavChunk chunks[wav_listed_chunks_max] = {};
};

/// Adds a chunk to the walk's list (the first wav_listed_chunks_max of
/// them; the count goes on): its id (four bytes), the offset of its header
/// and the size of its contents.
void list_chunk(RiffLayout* layout, const unsigned char* id, uint64_t offset, uint64_t size);

/// Where the form's size says the file ends (8 + the RIFF size, or the
/// ds64 size for a placeholder in RF64 and BW64); 0 when the size is a
/// placeholder (0 or 0xFFFFFFFF) with nothing to replace it.
uint64_t claimed_end(const RiffLayout& layout);

/// Walks the RIFF/RF64/BW64 form from the source's current position (the
/// start of the file). On ok, "fmt " (valid) and "data" were found and the
/// source stands at the first sample byte. With `list_trailing` a seekable
/// source is walked on past the data to list the chunks after it, then
/// brought back. Errors: read_failed, header_truncated, unexpected_layout
/// (see sigkit/wav/info.hpp); `layout` holds what was found until then.
/// With a `collector`, the metadata chunks it wants are handed to it
/// instead of skipped.
Status walk_riff(ByteCursor& source, RiffLayout* layout, bool list_trailing, MetadataCollector* collector = nullptr);

}  // namespace sigkit::internal
