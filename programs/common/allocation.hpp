#pragma once
// The programs' sample arrays.

#include <cstdint>

namespace sweep {

/// A zero-filled array of `count` doubles, released with std::free; null
/// when the allocation fails.
double* allocate_doubles(int32_t count);

}  // namespace sweep
