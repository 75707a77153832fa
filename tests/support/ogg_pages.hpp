#pragma once
// The pages of an Ogg file, for tests that damage them: where each page
// starts, its header fields, and its CRC set right again after a change.

#include <cstdint>
#include <vector>

#include "tests/support/files.hpp"

namespace test_support {

struct OggPage {
    std::size_t offset;  ///< of its "OggS"
    std::size_t size;    ///< header, segment table and body
    unsigned flags;      ///< 1 continued, 2 first, 4 last
    int64_t granule;
    uint32_t serial;
    uint32_t sequence;
};

/// The pages of a whole, well-formed Ogg file, in file order (fails the
/// calling test on bytes that are not such a file).
std::vector<OggPage> ogg_pages(const Bytes& bytes);

/// Sets the CRC of the page at `offset` right for its bytes as they are.
void fix_ogg_crc(Bytes* bytes, std::size_t offset);

}  // namespace test_support
