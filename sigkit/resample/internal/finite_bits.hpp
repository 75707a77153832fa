#pragma once
// Telling infinities and NaNs from finite doubles by their bits, without a
// branch a sample, for the resampler's checks of its inputs and sums. Not
// installed.
//
// A double is infinite or NaN exactly when its 11 exponent bits are all
// ones. With the other bits cleared, adding 1 to the exponent carries into
// the sign bit for that exponent and for no other, so OR-ing these words
// together and looking at the sign bit once answers for a whole array.

#include <cstdint>
#include <cstring>

namespace sigkit::internal {

/// The word whose sign bit is set exactly when v is infinite or NaN.
inline uint64_t not_finite_carry(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7ff0000000000000ULL) + 0x0010000000000000ULL;
}

/// Whether an OR of not_finite_carry words came from finite doubles only.
inline bool carries_finite(uint64_t carry) { return (carry >> 63) == 0; }

/// Whether none of x[0 .. count) is infinite or NaN: four words at a time,
/// which the compiler keeps in vectors.
inline bool all_finite(const double* x, int64_t count) {
    uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        c0 |= not_finite_carry(x[i]);
        c1 |= not_finite_carry(x[i + 1]);
        c2 |= not_finite_carry(x[i + 2]);
        c3 |= not_finite_carry(x[i + 3]);
    }
    for (; i < count; ++i) c0 |= not_finite_carry(x[i]);
    return carries_finite(c0 | c1 | c2 | c3);
}

}  // namespace sigkit::internal
