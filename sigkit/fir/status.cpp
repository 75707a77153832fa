#include "sigkit/fir/status.hpp"

namespace sigkit {

const char* fir_status_message(FirStatus status) {
    switch (status) {
        case FirStatus::ok: return "success";
        case FirStatus::missing_argument: return "a required pointer is null";
        case FirStatus::invalid_order: return "the filter order is negative or too large";
        case FirStatus::invalid_channel_count: return "the channel count is outside 1 to 64";
        case FirStatus::invalid_frame_count: return "the frame count is negative or too large";
        case FirStatus::out_of_memory: return "out of memory";
    }
    return "unknown status";
}

}  // namespace sigkit
