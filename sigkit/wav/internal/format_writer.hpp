#pragma once
// The one writer of "fmt " chunks: every WAV writer (the streaming one
// behind write_wav and WavWriter, the Wave64 form of it, and the classic
// per-encoding writers) hands its fields here.

#include <cstddef>
#include <cstdint>

#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/wav/internal/riff_io.hpp"

namespace sigkit::internal {

/// The fields of a "fmt " chunk as a writer writes them; the 16-bit fields
/// are written as their low 16 bits.
struct FormatFields {
    FormatForm form;
    uint16_t format_tag;  ///< the encoding's tag (the sub-format GUID's, for EXTENSIBLE)
    uint32_t channels;
    uint32_t sample_rate;
    uint32_t byte_rate;
    uint32_t block_align;
    uint32_t bits_per_sample;
    uint16_t samples_per_block = 0;  ///< the ADPCM form
    uint32_t channel_mask = 0;       ///< EXTENSIBLE
};

/// The bytes of the contents of a "fmt " chunk of `form`: 16, 18, 20 or 40.
std::size_t format_contents_size(FormatForm form);

/// Writes the contents (no chunk header).
void put_format_contents(FileWriter& out, const FormatFields& fields);

/// Writes the RIFF chunk: "fmt ", its size, the contents.
void put_format_chunk(FileWriter& out, const FormatFields& fields);

/// The fields the streaming writers write for `encoding` (writable in
/// `channels` channels): the table's form in one or two channels,
/// EXTENSIBLE beyond with the speaker mask of mono (front centre) or stereo
/// (front left and right), and 0 (no assignment) for more channels. In
/// Wave64 (`w64`) the table's Wave64 form, in any channel count.
FormatFields stream_format_fields(const EncodingDescriptor& encoding, int32_t sample_rate, int32_t channels,
                                  bool w64 = false);

}  // namespace sigkit::internal
