#pragma once
// Arrays of doubles for signals: the one allocator behind the records that
// the readers fill and the programs' working arrays.

#include <cstdint>

namespace sigkit {

/// Whether a new array is cleared.
enum class ArrayFill {
    zeroed,         ///< every element +0.0, as std::calloc gives
    uninitialised,  ///< for a caller that writes every element before reading any
};

/// An array of `count` doubles (at least one element's room for a count of
/// 0), released with std::free; null when the system refuses or `count` is
/// negative or too large to address. The array is in the system's ordinary
/// pages (std::calloc / std::malloc): the kernel supplies each page at its
/// first write, at a cost per byte that stays the same from call to call.
double* allocate_doubles(int64_t count, ArrayFill fill);

}  // namespace sigkit
