#pragma once
// How the resampler writes a large output: past the caches. Not installed.
//
// A call that writes many megabytes of output cannot keep them in cache,
// and each ordinary store first reads its line from memory, only for the
// line to be evicted soon after. Such a call writes its outputs with
// streaming stores (x86-64's movntpd), which go to memory without that
// read: nearly half the traffic. A stream that calls with short blocks, and
// reads each block back while it is in cache, keeps ordinary stores. The
// values stored are the same either way.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sigkit::internal {

/// Output doubles of one call (8 MiB of them) from which it writes past the
/// caches.
constexpr int64_t far_output_doubles = int64_t{1} << 20;

/// Whether a call writing `frames` frames of `channels` (1 or more) channels
/// writes past the caches (a division, so no count overflows).
inline bool far_output(int64_t frames, int32_t channels) {
    return frames >= (far_output_doubles + channels - 1) / channels;
}

/// Whether this build has streaming stores.
constexpr bool has_streaming_stores() {
#if defined(__SSE2__)
    return true;
#else
    return false;
#endif
}

/// Whether pairs of doubles at `to`, `to + 2`, ... can be streamed: 16-byte
/// aligned, on a build that has the stores.
inline bool streams_at(const double* to) {
    return has_streaming_stores() && reinterpret_cast<std::uintptr_t>(to) % 16 == 0;
}

/// to[0] = a, to[1] = b by one streaming store; `to` as streams_at.
inline void stream_pair(double* to, double a, double b) {
#if defined(__SSE2__)
    _mm_stream_pd(to, _mm_set_pd(b, a));
#else
    to[0] = a;
    to[1] = b;
#endif
}

/// to[i] = from[i] for i < count, streamed where the build can (one plain
/// store first where `to` is not 16-byte aligned, and one last for an odd
/// double).
inline void copy_streaming(const double* from, int64_t count, double* to) {
    int64_t i = 0;
    if (count > 0 && !streams_at(to)) {
        to[0] = from[0];
        i = 1;
    }
    for (; i + 2 <= count; i += 2) stream_pair(to + i, from[i], from[i + 1]);
    if (i < count) to[i] = from[i];
}

/// Orders a call's streaming stores before whatever follows it.
inline void finish_streaming() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace sigkit::internal
