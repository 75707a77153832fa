#pragma once
// The programs' sample arrays.

#include <cstdint>

namespace sweep {

/// A zero-filled array of `count` doubles, released with std::free; null
/// when the allocation fails. On Linux, arrays of 1 MiB and more are placed
/// in 2 MiB pages where the kernel grants them, which saves a page fault
/// per 4 KiB on first touch.
double* allocate_doubles(int32_t count);

}  // namespace sweep
