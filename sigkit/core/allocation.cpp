#include "sigkit/core/allocation.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__linux__)
#include <stdlib.h>  // posix_memalign
#include <sys/mman.h>
#endif

namespace sigkit {

double* allocate_doubles(int64_t count, ArrayFill fill) {
    if (count < 0 || static_cast<uint64_t>(count) > std::numeric_limits<std::size_t>::max() / sizeof(double) / 2) {
        return nullptr;
    }
    const std::size_t bytes = (count > 0 ? static_cast<std::size_t>(count) : 1) * sizeof(double);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // 2 MiB pages for arrays of 1 to 8 MiB only. A fresh 2 MiB page is cheap
    // when the kernel has one at hand and dear when it must first get one
    // back (from a host that took it back, or by compaction), and the dear
    // case grows with the array: past a few MiB it comes often enough that
    // ordinary pages, at a cost per byte that stays the same, are the
    // better bet.
    constexpr std::size_t large_page = std::size_t{2} << 20;
    constexpr std::size_t largest_advised = std::size_t{8} << 20;
    if (bytes >= large_page / 2 && bytes <= largest_advised) {
        const std::size_t rounded = (bytes + large_page - 1) / large_page * large_page;
        void* memory = nullptr;
        if (posix_memalign(&memory, large_page, rounded) != 0) return nullptr;
        madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: a refusal leaves ordinary pages
        // posix_memalign may hand back reused memory: clear it as calloc would.
        if (fill == ArrayFill::zeroed) std::memset(memory, 0, bytes);
        return static_cast<double*>(memory);
    }
#endif
    if (fill == ArrayFill::zeroed) return static_cast<double*>(std::calloc(bytes / sizeof(double), sizeof(double)));
    return static_cast<double*>(std::malloc(bytes));
}

}  // namespace sigkit
