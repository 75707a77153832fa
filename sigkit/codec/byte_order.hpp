#pragma once
// The byte order of the multi-byte samples a codec reads and writes.

namespace sigkit {

/// Least significant byte first (WAV, Wave64, AIFF-C "sowt") or most
/// significant byte first (AIFF, AIFF-C "NONE", "fl32", "fl64").
enum class ByteOrder {
    little,
    big,
};

}  // namespace sigkit
