// Fuzz target for the G.711 readers: every input goes through the mu-law
// and the A-law reader, and each must return exactly what the bytes of the
// input call for.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"
#include "sigkit/wav/g711.hpp"

namespace {

// The G.711 reconstruction values scaled to 16 bits (four times mu-law's
// 14-bit values, eight times A-law's 13-bit values). In the stored byte a
// clear bit 7 means a negative value in both laws.
double decode_mulaw(uint8_t byte) {
    const uint32_t u = ~static_cast<uint32_t>(byte) & 0x7Fu;  // exponent and mantissa
    const int32_t magnitude = static_cast<int32_t>((((u & 0x0Fu) << 3) + 0x84u) << (u >> 4)) - 0x84;
    return ((byte & 0x80u) ? magnitude : -magnitude) / 32768.0;
}

double decode_alaw(uint8_t byte) {
    const uint32_t v = (static_cast<uint32_t>(byte) ^ 0x55u) & 0x7Fu;  // even bits are sent inverted
    const uint32_t exponent = v >> 4, mantissa = v & 0x0Fu;
    const int32_t magnitude = static_cast<int32_t>(exponent == 0 ? (mantissa << 4) + 8
                                                                 : ((mantissa << 4) + 0x108u) << (exponent - 1));
    return ((byte & 0x80u) ? magnitude : -magnitude) / 32768.0;
}

/// The 58-byte header with the chunk ids at 0, 8, 12, 38 and 50, then
/// dwSampleLength codewords (taken as unsigned, at most 2^31 - 1), no more
/// than the bytes present.
fuzz::Outcome expected_g711(const uint8_t* data, std::size_t size, double (*decode)(uint8_t)) {
    using sigkit::WavStatus;
    if (size < 58) return fuzz::empty_outcome(WavStatus::header_truncated);
    if (!fuzz::id_at(data, "RIFF") || !fuzz::id_at(data + 8, "WAVE") || !fuzz::id_at(data + 12, "fmt ") ||
        !fuzz::id_at(data + 38, "fact") || !fuzz::id_at(data + 50, "data")) {
        return fuzz::empty_outcome(WavStatus::unexpected_layout);
    }
    const uint64_t declared = fuzz::u32_at(data + 46);
    const uint64_t present = size - 58;
    const uint64_t limit = 0x7FFFFFFFu;
    fuzz::Outcome o;
    o.sample_rate = fuzz::s32_at(data + 24);
    o.bits_per_sample = 16;
    uint64_t count;
    if (present < declared && present < limit) {
        o.status = WavStatus::data_truncated;
        count = present;
    } else if (declared > limit) {
        o.status = WavStatus::too_large;
        count = limit;
    } else {
        o.status = WavStatus::ok;
        count = declared;
    }
    o.sample_count = static_cast<int32_t>(count);
    o.arrays_null = false;
    for (uint64_t i = 0; i < count; ++i) o.samples.push_back(decode(data[58 + i]));
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    fuzz::expect_outcome(fuzz::read_mono(sigkit::read_mulaw_mono, input.path()),
                         expected_g711(data, size, decode_mulaw), "read_mulaw_mono");
    fuzz::expect_outcome(fuzz::read_mono(sigkit::read_alaw_mono, input.path()),
                         expected_g711(data, size, decode_alaw), "read_alaw_mono");
    return 0;
}
