#pragma once
// The AIFF and AIFF-C container, described once: the field layout of the
// chunks this library reads and writes (FORM, COMM in its two forms, SSND,
// FVER), the table of compression types, and the parsed COMM chunk. The
// chunk walk, the readers, the writer, the tests and the fuzz model all
// take their facts from here.

#include <cstddef>
#include <cstdint>

#include "sigkit/aiff/info.hpp"
#include "sigkit/aiff/internal/extended.hpp"
#include "sigkit/codec/sample_codec.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit::internal::aiff {

constexpr std::size_t form_header_size = 12;  ///< "FORM", size, form type
constexpr std::size_t chunk_header_size = 8;  ///< id, size

/// COMM fields, by offset in the chunk's contents.
constexpr std::size_t comm_channels = 0;            ///< signed 16 bits
constexpr std::size_t comm_frames = 2;              ///< unsigned 32 bits
constexpr std::size_t comm_bits = 6;                ///< signed 16 bits
constexpr std::size_t comm_rate = 8;                ///< 80-bit extended
constexpr std::size_t comm_compression_type = 18;   ///< AIFF-C: 4 bytes
constexpr std::size_t comm_compression_name = 22;   ///< AIFF-C: a count byte, the text, a pad to an even length
constexpr std::size_t comm_aiff_size = 18;
constexpr std::size_t comm_aifc_min_size = 22;      ///< without the name (some writers leave it out)
/// The most COMM bytes the parser looks at: the AIFF-C fields and the
/// longest name.
constexpr std::size_t comm_read_max = comm_compression_name + 256;

/// SSND fields, by offset in the chunk's contents; the samples follow the
/// offset's bytes.
constexpr std::size_t ssnd_offset = 0;
constexpr std::size_t ssnd_block_size = 4;
constexpr std::size_t ssnd_header_size = 8;

/// FVER holds one 32-bit timestamp: AIFF-C version 1's, May 23, 1990
/// 14:40 in seconds since 1904.
constexpr std::size_t fver_size = 4;
constexpr uint32_t aifc_version1 = 0xA2805140u;

/// How a compression type's samples are laid out.
enum class SampleLayout {
    linear,  ///< integer PCM, the width from COMM's sample size
    fixed,   ///< a width of its own (floats, G.711)
};

/// One row per compression type sigkit reads. `encoding` and `codec` are
/// those of fixed layouts; linear PCM takes pcm_u8 .. pcm_s32 (and the
/// signed codecs) by width. `written` marks the row a writer uses for that
/// encoding (and byte order).
struct CompressionRow {
    char type[5];
    SampleLayout layout;
    SampleEncoding encoding;
    SampleCodec codec;
    bool little_endian;
    int32_t comm_bits;   ///< the sample size a writer stores, for fixed layouts
    const char* name;    ///< the compression name a writer stores
    bool written;
};

/// The table; the first row is plain AIFF's type.
extern const CompressionRow compression_rows[];
extern const std::size_t compression_row_count;

/// The row of a stored type (exact bytes), or null for a type sigkit does
/// not read.
const CompressionRow* find_compression(const unsigned char type[4]);

/// The row a writer stores for `encoding` (little-endian PCM with
/// `little_endian`), or null for an encoding AIFF does not hold.
const CompressionRow* written_compression(SampleEncoding encoding, bool little_endian);

/// Whether a writer stores `encoding` as plain AIFF (no compression type):
/// big-endian linear PCM. Every other row is AIFF-C.
bool written_as_plain_aiff(const CompressionRow& row);

/// The linear PCM encoding of `bytes` bytes a sample (1 .. 4).
SampleEncoding linear_encoding(int32_t bytes);

/// The codec of AIFF samples held in `encoding` (one of the readable
/// ones): AIFF's bytes are signed, so pcm_u8 (a byte a sample) is pcm_s8.
SampleCodec codec_of(SampleEncoding encoding);

/// The codec of a described file's samples: its compression row's for a
/// fixed layout (AIFF-C "raw " bytes are unsigned), else codec_of.
SampleCodec reading_codec(const AiffInfo& info);

/// The byte order of a file's samples.
inline ByteOrder order_of(bool little_endian) { return little_endian ? ByteOrder::little : ByteOrder::big; }

/// A parsed COMM chunk.
struct CommChunk {
    int32_t channels = 0;      ///< as stored (may be 0 or negative)
    uint32_t frames = 0;
    int32_t bits = 0;          ///< as stored (may be 0 or negative)
    unsigned char rate[extended_size] = {};
    unsigned char type[4] = {'N', 'O', 'N', 'E'};
    char name[aiff_compression_name_max] = {};
};

/// Parses the first `size` bytes of a COMM chunk of an AIFF (`aifc`
/// false) or AIFF-C form. False when they are too few for the form's
/// fields (18 bytes; 22 for AIFF-C). A name cut short by the chunk's end
/// keeps the bytes there are.
bool parse_comm(const unsigned char* bytes, std::size_t size, bool aifc, CommChunk* out);

/// Fills the format fields of `*info` from a parsed COMM: encoding, byte
/// order, channels, rate, sample size and sample bytes, the compression
/// type and name. invalid_header for a channel count below 1, a sample
/// size outside 1 .. 32 for linear PCM, or a rate rate_from_extended
/// refuses.
Status describe_format(const CommChunk& comm, AiffInfo* info);

/// The bytes a writer puts before the samples: FORM, FVER (AIFF-C), COMM
/// and the SSND header (offset and block size 0), for `frames` frames of
/// `row` (linear PCM of `bits` bits) at `rate` in `channels` channels,
/// whose samples take `data_bytes` bytes (a pad byte follows an odd
/// count). `out` must hold header_bytes_max; returns the number written,
/// the same for every count. Sizes past data_bytes_max are the caller's to
/// refuse.
constexpr std::size_t header_bytes_max = 12 + 12 + 8 + 22 + 24 + 16;
std::size_t write_header(const CompressionRow& row, int32_t bits, int32_t rate, int32_t channels, uint32_t frames,
                         uint64_t data_bytes, unsigned char* out);

/// The most sample bytes a writer's header can describe with a form of
/// `header_bytes` bytes: the FORM size (32 bits, signed in the format's
/// own words) holds them, a pad byte and the header.
uint64_t data_bytes_max(std::size_t header_bytes);

}  // namespace sigkit::internal::aiff
