// Fuzz target for the G.711 readers: every input goes through the mu-law
// and the A-law reader, and each must return exactly what the bytes of the
// input call for.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"
#include "fuzz/support/wav_model.hpp"
#include "sigkit/wav/g711.hpp"

namespace {

/// The header by the 58-byte layout (ids at 0, 8, 12, 38 and 50) or by the
/// walk, then dwSampleLength codewords from the data on (the data size
/// when there is no "fact" chunk, all the file holds for a streaming one,
/// also when the "fact" count beside it is 0xFFFFFFFF or sox's 0x7FFFF000,
/// or the data size is sox's mark),
/// taken as unsigned, at most 2^31 - 1, no more than the bytes present.
fuzz::Outcome expected_g711(const uint8_t* data, std::size_t size, double (*decode)(uint8_t),
                            sigkit::SampleEncoding encoding) {
    using sigkit::Status;
    const fuzz::ModelClassic h = fuzz::model_classic(
        data, size, 58, {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {38, "fact"}, {50, "data"}}, 18, 46, 54);
    if (h.status != Status::ok) return fuzz::empty_outcome(h.status);
    const Status format_status = fuzz::model_format_status(h.format, encoding, 1);
    if (format_status == Status::unsupported_encoding) return fuzz::empty_outcome(format_status);
    // A count written before the length was known (0xFFFFFFFF, sox's
    // 0x7FFFF000, anything beside sox's data mark) counts nothing beside
    // data that run to the end.
    const bool counted =
        h.has_fact && !(h.to_end && (h.fact == 0xFFFFFFFFu || h.fact == 0x7FFFF000u || h.pipe_mark));
    const fuzz::ModelCount kept =
        fuzz::model_count(counted ? h.fact : h.data_size, size - h.data_offset, !counted && h.to_end);
    const uint64_t count = kept.count;
    fuzz::Outcome o;
    o.sample_rate = fuzz::as_s32(h.format.rate);
    o.bits_per_sample = 16;
    o.status = kept.status == Status::ok ? format_status : kept.status;
    o.sample_count = static_cast<int32_t>(count);
    o.arrays_null = false;
    for (uint64_t i = 0; i < count; ++i) o.samples.push_back(decode(data[h.data_offset + i]));
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    fuzz::expect_outcome(fuzz::read_mono(sigkit::read_mulaw_mono, input.path()),
                         expected_g711(data, size, fuzz::model_mulaw, sigkit::SampleEncoding::mulaw), "read_mulaw_mono");
    fuzz::expect_outcome(fuzz::read_mono(sigkit::read_alaw_mono, input.path()),
                         expected_g711(data, size, fuzz::model_alaw, sigkit::SampleEncoding::alaw), "read_alaw_mono");
    return 0;
}
