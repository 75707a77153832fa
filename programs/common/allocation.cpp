#include "programs/common/allocation.hpp"

#include <cstddef>
#include <cstdlib>

namespace sweep {

double* allocate_doubles(int32_t count) {
    if (count < 0) return nullptr;
    return static_cast<double*>(std::calloc(count > 0 ? static_cast<std::size_t>(count) : 1, sizeof(double)));
}

}  // namespace sweep
