#pragma once
// What a linear PCM reader must make of any file: the expectation that the
// 8- and 16-bit fuzz targets hold each reader to, computed straight from the
// bytes of the input.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"
#include "fuzz/support/wav_model.hpp"

namespace fuzz {

/// The header by the 44-byte layout (ids at 0, 8, 12 and 36) or by the
/// walk, then frames of `channels` samples of `width` bytes from the data
/// on: as many as the data size (taken as unsigned) announces, all the file
/// holds for a streaming size, at most 2^31 - 1, and no more than the
/// complete frames present. `decode(p)` turns the `width` bytes at p into a
/// sample.
template <class Decode>
Outcome expected_linear_pcm(const uint8_t* data, std::size_t size, int32_t channels, int32_t width, Decode decode) {
    using sigkit::Status;
    const ModelClassic h =
        model_classic(data, size, 44, {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {36, "data"}}, 16, 0, 40);
    if (h.status != Status::ok) return empty_outcome(h.status);
    const Status format_status = model_format_status(
        h.format, width == 1 ? sigkit::SampleEncoding::pcm_u8 : sigkit::SampleEncoding::pcm_s16, static_cast<uint32_t>(channels));
    if (format_status == Status::unsupported_encoding) return empty_outcome(format_status);
    const uint64_t frame_bytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(width);
    const ModelCount kept = model_count(h.data_size / frame_bytes, (size - h.data_offset) / frame_bytes, h.to_end);
    const uint64_t frames = kept.count;
    Outcome o;
    o.sample_rate = as_s32(h.format.rate);
    o.bits_per_sample = as_s16(h.format.bits);
    o.status = kept.status == Status::ok ? format_status : kept.status;
    o.sample_count = static_cast<int32_t>(frames);
    o.arrays_null = false;
    const uint8_t* p = data + h.data_offset;
    for (uint64_t i = 0; i < frames * static_cast<uint64_t>(channels); ++i, p += width) o.samples.push_back(decode(p));
    return o;
}

}  // namespace fuzz
