#pragma once
// Outcome of the resampling routines.

namespace sigkit {

/// What a resampling routine reports; the library never prints. A routine
/// that fails changes nothing: no resampler state, no output frame, no
/// record field (apart from an output record it empties).
enum class ResampleStatus {
    ok,                         ///< success
    missing_argument,           ///< a required pointer is null
    invalid_rate,               ///< a sample rate is 0 or negative
    ratio_unsupported,          ///< the reduced ratio L / M has L or M above 2^22
    invalid_channel_count,      ///< the channel count is outside 1 .. 64
    invalid_quality,            ///< not one of the ResampleQuality values
    invalid_filter_spec,        ///< pass-band end outside (0, 1), attenuation outside [20, 300] dB, or a gain that is not finite
    invalid_coefficients,       ///< the caller's coefficient count is not odd, or not positive
    non_finite_coefficients,    ///< a coefficient (given, or designed times the gain) is infinite or NaN
    filter_too_long,            ///< the filter would have more than 2^22 taps
    invalid_frame_count,        ///< a negative frame count, or more frames than the counts can hold
    output_too_small,           ///< the output array has room for fewer frames than the call writes
    stream_ended,               ///< process or flush after flush, before reset
    out_of_memory,              ///< the filter bank, the state or the output could not be allocated
};

/// A short English description of `status`. Never null; an unknown value
/// gives "unknown status".
const char* resample_status_message(ResampleStatus status);

}  // namespace sigkit
