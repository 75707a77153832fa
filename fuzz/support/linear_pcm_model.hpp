#pragma once
// What a linear PCM reader must make of any file: the expectation that the
// 8- and 16-bit fuzz targets hold each reader to, computed straight from the
// bytes of the input.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"

namespace fuzz {

/// The 44-byte header, the chunk ids at 0, 8, 12 and 36, then frames of
/// `channels` samples of `width` bytes: as many as the data size (taken as
/// unsigned) announces, at most 2^31 - 1, and no more than the complete
/// frames present. `decode(p)` turns the `width` bytes at p into a sample.
template <class Decode>
Outcome expected_linear_pcm(const uint8_t* data, std::size_t size, int32_t channels, int32_t width, Decode decode) {
    using sigkit::WavStatus;
    if (size < 44) return empty_outcome(WavStatus::header_truncated);
    if (!id_at(data, "RIFF") || !id_at(data + 8, "WAVE") || !id_at(data + 12, "fmt ") || !id_at(data + 36, "data")) {
        return empty_outcome(WavStatus::unexpected_layout);
    }
    const uint64_t frame_bytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(width);
    const uint64_t declared = u32_at(data + 40) / frame_bytes;
    const uint64_t present = (size - 44) / frame_bytes;
    const uint64_t limit = 0x7FFFFFFFu;
    Outcome o;
    o.sample_rate = s32_at(data + 24);
    o.bits_per_sample = s16_at(data + 34);
    uint64_t frames;
    if (present < declared && present < limit) {
        o.status = WavStatus::data_truncated;
        frames = present;
    } else if (declared > limit) {
        o.status = WavStatus::too_large;
        frames = limit;
    } else {
        o.status = WavStatus::ok;
        frames = declared;
    }
    o.sample_count = static_cast<int32_t>(frames);
    o.arrays_null = false;
    const uint8_t* p = data + 44;
    for (uint64_t i = 0; i < frames * static_cast<uint64_t>(channels); ++i, p += width) o.samples.push_back(decode(p));
    return o;
}

}  // namespace fuzz
