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
/// negative or too large to address. On Linux an array of 1 to 8 MiB is
/// aligned to, sized in, and advised into 2 MiB pages: the first write to
/// each fresh 4 KiB page traps into the kernel, and for a signal of a few
/// MiB those traps cost more than the arithmetic. A larger array is in
/// ordinary pages: a fresh 2 MiB page the kernel must first get back (from
/// a virtual machine's host, or by compaction) costs several times what
/// ordinary pages cost, by an amount that varies from call to call, and
/// for large arrays that case is common. Where the kernel grants no large
/// pages the advice changes nothing.
double* allocate_doubles(int64_t count, ArrayFill fill);

}  // namespace sigkit
