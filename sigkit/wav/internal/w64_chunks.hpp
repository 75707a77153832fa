#pragma once
// The Sony Wave64 form, described once: the RIFF/WAVE layout with every
// four-character id widened to a 16-byte GUID and every size to 64 bits.
//
//   file:   "riff" GUID, size of the whole file (8 bytes), "wave" GUID
//   chunk:  GUID, size of the chunk with its 24-byte header (8 bytes),
//           contents, zero bytes up to the next multiple of 8
//
// The chunk GUIDs of the RIFF ids ("fmt ", "fact", "data", ...) are the
// four characters followed by the same 12 bytes; "fmt " holds the same
// contents as in RIFF (sigkit/wav/internal/riff_chunks.hpp); "fact" holds
// the frame count in 64 bits. All sizes are little-endian. The walk follows
// the rules of RIFF files (sigkit/wav/info.hpp): chunks in any order,
// unknown ones skipped, a size past the end of the file read to the end.
// A data size of 2^63 - 1 or more (what a writer that could not go back
// leaves) means the data run to the end of the file.

#include <cstddef>
#include <cstdint>

#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/wav/internal/riff_chunks.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

namespace w64 {

constexpr std::size_t guid_size = 16;
constexpr std::size_t form_header_size = 40;   ///< "riff" GUID, size, "wave" GUID
constexpr std::size_t chunk_header_size = 24;  ///< GUID, size
constexpr uint64_t alignment = 8;
/// The sizes a writer leaves before it knows them (and on a pipe).
constexpr uint64_t size_placeholder = UINT64_MAX;
/// Data sizes from here up run to the end of the file.
constexpr uint64_t to_end_from = 0x7FFFFFFFFFFFFFFFull;

constexpr unsigned char riff_guid[guid_size] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                                0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
/// The last 12 bytes of "wave", "fmt ", "fact", "data" and the other
/// chunk GUIDs named after a RIFF id.
constexpr unsigned char guid_tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

/// Whether the 16 bytes at `p` are the GUID of the four-character id `id`.
bool is_guid(const unsigned char* p, const char* id);

/// Writes the GUID of the four-character id `id` at `p`.
void put_guid(unsigned char* p, const char* id);

/// `size` rounded up to the alignment, saturating.
inline uint64_t aligned(uint64_t size) {
    return size > UINT64_MAX - (alignment - 1) ? UINT64_MAX : (size + alignment - 1) / alignment * alignment;
}

}  // namespace w64

/// Whether the first bytes of a file (at least 16) are the "riff" GUID.
bool starts_w64(const unsigned char* bytes, std::size_t size);

/// Walks a Wave64 form from the source's current position (the start of
/// the file), as walk_riff walks a RIFF one, into the same record: the
/// container is WavContainer::w64, the chunk list names each chunk by the
/// first four bytes of its GUID and gives the size of its contents. A chunk
/// size below its own header ends the walk (unexpected_layout when "fmt "
/// or "data" was not found before it).
Status walk_w64(ByteCursor& source, RiffLayout* layout, bool list_trailing);

/// The walk of any WAVE form this library reads: Wave64 when the file
/// starts with the "riff" GUID, RIFF, RF64 and BW64 otherwise.
Status walk_wave(ByteCursor& source, RiffLayout* layout, bool list_trailing,
                 MetadataCollector* collector = nullptr);

}  // namespace sigkit::internal
