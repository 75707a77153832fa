#include "sigkit/core/allocation.hpp"

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace sigkit {

double* allocate_doubles(int64_t count, ArrayFill fill) {
    if (count < 0 || static_cast<uint64_t>(count) > std::numeric_limits<std::size_t>::max() / sizeof(double) / 2) {
        return nullptr;
    }
    const std::size_t elements = count > 0 ? static_cast<std::size_t>(count) : 1;
    // Ordinary pages, never advised into 2 MiB ones: on a shared machine a
    // fresh huge page often comes from memory the system has handed back to
    // its host and costs several times what 4 KiB pages cost, by an amount
    // that varies from call to call.
    if (fill == ArrayFill::zeroed) return static_cast<double*>(std::calloc(elements, sizeof(double)));
    return static_cast<double*>(std::malloc(elements * sizeof(double)));
}

}  // namespace sigkit
