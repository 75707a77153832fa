#include "sigkit/resample/status.hpp"

namespace sigkit {

const char* resample_status_message(ResampleStatus status) {
    switch (status) {
        case ResampleStatus::ok: return "success";
        case ResampleStatus::missing_argument: return "a required pointer is null";
        case ResampleStatus::invalid_rate: return "a sample rate is not positive";
        case ResampleStatus::ratio_unsupported: return "the ratio of the two rates is too fine to support";
        case ResampleStatus::invalid_channel_count: return "the channel count is outside 1 to 64";
        case ResampleStatus::invalid_quality: return "the quality is not one of the presets";
        case ResampleStatus::invalid_filter_spec: return "the pass-band end, attenuation or gain is out of range";
        case ResampleStatus::invalid_coefficients: return "the coefficient count is not a positive odd number";
        case ResampleStatus::non_finite_coefficients: return "a coefficient is infinite or NaN";
        case ResampleStatus::filter_too_long: return "the filter for this ratio would be too long";
        case ResampleStatus::invalid_frame_count: return "the frame count is negative or too large";
        case ResampleStatus::output_too_small: return "the output array is too small for the frames this call writes";
        case ResampleStatus::stream_ended: return "the stream was flushed; reset it before the next signal";
        case ResampleStatus::out_of_memory: return "out of memory";
    }
    return "unknown status";
}

}  // namespace sigkit
