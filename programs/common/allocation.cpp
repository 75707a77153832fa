#include "programs/common/allocation.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <stdlib.h>  // posix_memalign
#include <sys/mman.h>
#endif

namespace sweep {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// The first write to each fresh 4 KiB page traps into the kernel, which on
// virtual machines costs several microseconds a page: more than the
// programs' whole arithmetic for a 3 MB signal. A 2 MiB page costs one trap.
// Arrays of at least half a large page are therefore aligned to and sized
// in whole large pages and marked for them; the kernel grants them where
// transparent huge pages are enabled for such regions, and otherwise the
// advice changes nothing.
constexpr std::size_t large_page = std::size_t{2} << 20;

double* allocate_in_large_pages(std::size_t bytes) {
    const std::size_t rounded = (bytes + large_page - 1) / large_page * large_page;
    void* memory = nullptr;
    if (posix_memalign(&memory, large_page, rounded) != 0) return nullptr;
    madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: a refusal leaves ordinary pages
    // posix_memalign may hand back reused memory: zero it as calloc would.
    std::memset(memory, 0, bytes);
    return static_cast<double*>(memory);
}
#endif

}  // namespace

double* allocate_doubles(int32_t count) {
    if (count < 0) return nullptr;
    const std::size_t elements = count > 0 ? static_cast<std::size_t>(count) : 1;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (elements * sizeof(double) >= large_page / 2) return allocate_in_large_pages(elements * sizeof(double));
#endif
    return static_cast<double*>(std::calloc(elements, sizeof(double)));
}

}  // namespace sweep
