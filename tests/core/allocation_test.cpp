#include "sigkit/core/allocation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Small arrays come from calloc, large ones (1 MiB and more) from aligned
// large-page memory; either way they are zero-filled and std::free releases
// them. Each size is allocated twice, the first array dirtied and freed
// before the second, so memory handed back for reuse must be zeroed again.
// Largest first: once a large block has been freed, the C library serves
// the following ones from memory it keeps and reuses, not fresh from the
// kernel (which would be zero anyway).
TEST(AllocateDoubles, ZeroFilledAndReleasedWithFreeOnBothSidesOfTheLargePageThreshold) {
    using sigkit::ArrayFill;
    for (int32_t count : {1000000, 384000, 131073, 131072, 131071, 16000, 745, 1, 0}) {
        SCOPED_TRACE(count);
        for (int round = 0; round < 2; ++round) {
            double* array = sigkit::allocate_doubles(count, ArrayFill::zeroed);
            ASSERT_NE(array, nullptr);
            for (int32_t i = 0; i < count; ++i) ASSERT_EQ(array[i], 0.0) << i;
            for (int32_t i = 0; i < count; ++i) array[i] = -1.5;
            std::free(array);
        }
    }
    EXPECT_EQ(sigkit::allocate_doubles(-1, ArrayFill::zeroed), nullptr);
    EXPECT_EQ(sigkit::allocate_doubles(INT64_MAX, ArrayFill::uninitialised), nullptr);
}

}  // namespace
