#pragma once
// Outcome of the FIR routines that can fail: those of the stateful filter.

namespace sigkit {

/// What a stateful FIR filter routine reports; the library never prints.
enum class FirStatus {
    ok,                     ///< success
    missing_argument,       ///< a required pointer is null
    invalid_order,          ///< the order is negative, or too large to filter (above 2^31 - 4097)
    invalid_channel_count,  ///< the channel count is outside 1 .. 64
    invalid_frame_count,    ///< a negative frame count, or more frames than memory can address
    out_of_memory,          ///< the filter's state could not be allocated
};

/// A short English description of `status`. Never null; an unknown value
/// gives "unknown status".
const char* fir_status_message(FirStatus status);

}  // namespace sigkit
