#pragma once
// The argument checks that every stream object's process and flush share
// (FirStream, Resampler), in the order the library reports them. Not
// installed.

#include <cstdint>

#include "sigkit/core/status.hpp"

namespace sigkit::internal {

/// The start of a call that writes frames: clears *written, then reports an
/// empty object, a null `written`, or a stream that has ended.
inline Status stream_call_start(bool open, bool ended, int64_t* written) {
    if (written != nullptr) *written = 0;
    if (!open) return Status::invalid_argument;
    if (written == nullptr) return Status::missing_argument;
    if (ended) return Status::stream_ended;
    return Status::ok;
}

/// Whether `output` can take `frames` frames: room for them, and an array
/// when there is any.
inline Status output_room(int64_t frames, const double* output, int64_t capacity) {
    if (frames > capacity) return Status::output_too_small;
    if (frames > 0 && output == nullptr) return Status::missing_argument;
    return Status::ok;
}

}  // namespace sigkit::internal
