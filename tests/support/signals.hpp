#pragma once
// Test signals shared by several test files.

#include <cstddef>
#include <vector>

namespace test_support {

/// n values from -1.1 to 1.1, evenly spaced: the whole range and past it.
std::vector<double> ramp(std::size_t n);

/// Values that every quantiser must get right: 0, -0, the limits and just
/// past them, far out of range, infinities, NaNs, exact grid values of 8
/// and 16 bits, then a sine sweep at full scale (up to about 0.5 cycles a
/// sample) and a ramp from -1.25 to 1.25.
std::vector<double> full_range_signal();

/// `channels` channels of `frames` frames, interleaved, each channel a
/// different mix of the full-range signal (so that a channel mix-up shows).
std::vector<double> interleaved_test_signal(std::size_t frames, int channels);

}  // namespace test_support
