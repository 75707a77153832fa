#pragma once
// The sample rate of an AIFF file: an 80-bit extended float (a sign bit, a
// 15-bit exponent biased by 16383, a 64-bit significand whose top bit is
// the explicit integer bit; big-endian), to and from the whole number of
// frames per second that sigkit's records hold.

#include <cstddef>
#include <cstdint>

#include "sigkit/core/status.hpp"

namespace sigkit::internal::aiff {

constexpr std::size_t extended_size = 10;

/// The largest rate a record holds, 2^31 - 1.
constexpr int64_t extended_rate_max = INT32_MAX;

/// Stores `rate` (1 .. 2^31 - 1) exactly, normalised: the exponent 16383 +
/// floor(log2 rate) and the rate shifted up to fill the significand.
void extended_from_rate(int32_t rate, unsigned char out[extended_size]);

/// The rate in the 10 bytes at `in`: ok with *rate set to the value
/// rounded to the nearest whole number (halves up), exact for every whole
/// value; invalid_header, *rate untouched, for a value that is zero,
/// negative, below 1, an infinity or NaN (exponent 0x7FFF), denormal or
/// unnormal (integer bit clear), or that rounds above 2^31 - 1.
Status rate_from_extended(const unsigned char in[extended_size], int32_t* rate);

}  // namespace sigkit::internal::aiff
