#pragma once
// The metadata chunks of a RIFF/WAVE file, described once: their layouts
// (LIST/INFO, LIST/adtl, "bext", "iXML", "cue ", "smpl", "inst"), the
// collector that keeps them while the chunk walk passes, and the parser
// and serialiser between their bytes and an AudioMetadata.
//
// Reading: every chunk but the structural ones ("fmt ", "fact", "data",
// "ds64", a nested "RIFF", "RF64" or "BW64") and filler ("JUNK", "junk", "PAD ", "FLLR") is kept, up to
// metadata_chunk_max bytes, then parsed: the first chunk of each kind this
// library interprets fills its field, a later one (and one too short for
// its fixed part) stays a raw chunk. Counts and sizes inside a chunk are
// never trusted: a "cue " or "smpl" count past the chunk's end gives the
// entries the chunk holds, and a LIST sub-chunk running past its list ends
// the list (the complete sub-chunks before it are kept).
//
// Writing: the chunks go between "fmt " (and "fact") and "data" in this
// order: "bext", "iXML", LIST/INFO, "cue ", LIST/adtl, "smpl", "inst", the
// raw chunks read before the data; the raw chunks read after the data go
// after it on a regular file, and before it on a pipe (where a reader takes
// everything after the data's header as samples).

#include <cstdint>
#include <string>
#include <vector>

#include "sigkit/core/metadata.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

class ByteCursor;

namespace riff {
constexpr std::size_t bext_description = 256;
constexpr std::size_t bext_originator = 32;
constexpr std::size_t bext_originator_reference = 32;
constexpr std::size_t bext_date = 10;
constexpr std::size_t bext_time = 8;
constexpr std::size_t bext_umid = 64;
constexpr std::size_t bext_reserved = 180;
constexpr std::size_t bext_fixed_size = 602;  ///< everything before the coding history
constexpr std::size_t cue_point_size = 24;
constexpr std::size_t ltxt_fixed_size = 20;   ///< cue id, length, purpose, country, language, dialect, code page
constexpr std::size_t smpl_fixed_size = 36;
constexpr std::size_t smpl_loop_size = 24;
constexpr std::size_t inst_size = 7;
}  // namespace riff

/// Keeps the metadata chunks the chunk walk passes over.
class MetadataCollector {
public:
    /// Whether the walk should hand this chunk over rather than skip it.
    static bool wants(const unsigned char* id);

    /// Reads the chunk's `size` bytes of contents (and its pad byte) from
    /// `in`, which stands at them; a chunk past metadata_chunk_max is
    /// skipped and named in `skipped`. Never holds more bytes than arrived.
    /// False when the file ended (or failed) inside the chunk, as a skip
    /// would be.
    bool take(ByteCursor& in, const unsigned char* id, uint64_t size, bool after_data);

    /// Parses what was kept into `*out`. ok, or out_of_memory.
    Status finish(AudioMetadata* out);

private:
    std::vector<RawChunk> raw_;
    std::vector<std::string> skipped_;
    bool out_of_memory_ = false;
};

/// Parses kept chunks (in file order) into `*out`, by the rules above.
/// Throws std::bad_alloc only.
void parse_metadata(std::vector<RawChunk> chunks, AudioMetadata* out);

/// The bytes of the chunks of `metadata`: those that go before the data in
/// *before, those after it in *after (with `after_allowed` false, every
/// chunk goes before). ok; invalid_argument for an id that is not four
/// bytes, a raw chunk with a structural id ("fmt ", "fact", "data", "ds64",
/// "RIFF", "RF64", "BW64"), a bext field longer than its room, a cue text
/// kind other than labl, note and ltxt; too_large for a chunk past 32-bit
/// sizes; out_of_memory.
Status serialise_metadata(const AudioMetadata& metadata, bool after_allowed, std::string* before,
                          std::string* after);

}  // namespace sigkit::internal
