#include "sigkit/wav/g711.hpp"

#include <cstdint>
#include <limits>

#include "sigkit/wav/internal/linear_pcm.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/wav/sample_conversion.hpp"

namespace sigkit {

namespace {

constexpr std::size_t header_size = 58;
constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();

// Upper bound of the encoder's magnitude in each segment: 256 * 2^j - 1.
constexpr int32_t segment_end[8] = {255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

/// The first segment whose upper bound holds m (0 <= m <= 32767).
int32_t segment_of(int32_t m) {
    int32_t j = 0;
    while (m > segment_end[j]) ++j;
    return j;
}

uint8_t mulaw_from_pcm16(int16_t s) {
    const int32_t sign = s < 0 ? 0x80 : 0x00;
    int32_t m = s < 0 ? -static_cast<int32_t>(s) : static_cast<int32_t>(s);
    m += 132;  // bias: G.711's 33 on its 14-bit scale
    if (m > 32767) m = 32767;
    const int32_t j = segment_of(m);
    const int32_t mantissa = (m >> (j + 3)) & 0x0F;
    return static_cast<uint8_t>(~((j << 4) | sign | mantissa) & 0xFF);
}

uint8_t alaw_from_pcm16(int16_t s) {
    const int32_t sign = s < 0 ? 0x80 : 0x00;
    int32_t m = s < 0 ? -static_cast<int32_t>(s) : static_cast<int32_t>(s);
    if (m > 32767) m = 32767;  // only s = -32768
    const int32_t j = segment_of(m);
    // Segments 0 and 1 share the step 16.
    const int32_t mantissa = (j == 0 ? m >> 4 : m >> (j + 3)) & 0x0F;
    return static_cast<uint8_t>(((j << 4) | sign | mantissa) ^ 0xD5);
}

int16_t pcm16_from_mulaw(uint8_t byte) {
    const int32_t u = ~byte & 0xFF;
    const int32_t segment = (u >> 4) & 7;
    const int32_t mantissa = u & 0x0F;
    const int32_t t = ((mantissa * 8 + 132) << segment) - 132;
    return static_cast<int16_t>((u & 0x80) ? -t : t);
}

int16_t pcm16_from_alaw(uint8_t byte) {
    const int32_t u = byte ^ 0xD5;
    const int32_t segment = (u >> 4) & 7;
    const int32_t mantissa = u & 0x0F;
    const int32_t t = segment == 0 ? mantissa * 16 + 8 : (mantissa * 16 + 264) << (segment - 1);
    return static_cast<int16_t>((u & 0x80) ? -t : t);
}

enum : uint32_t { format_alaw = 6, format_mulaw = 7 };

template <class Encode>
WavStatus write_g711(const MonoSignal* signal, const char* path, uint32_t format_tag, Encode encode) {
    if (!signal) return WavStatus::invalid_signal;
    const WavStatus status = internal::check_record(signal->sample_count, signal->samples);
    if (status != WavStatus::ok) return status;
    const int32_t n = signal->sample_count;
    if (static_cast<int64_t>(n) + 50 > int32_max) return WavStatus::too_large;

    internal::FileWriter out(path);
    if (out.open_status() != WavStatus::ok) return out.open_status();
    out.id("RIFF");
    out.s32(n + 50);
    out.id("WAVE");
    out.id("fmt ");
    out.u32(18);
    out.u16(format_tag);
    out.u16(1);  // channels
    out.s32(signal->sample_rate);
    out.s32(signal->sample_rate);  // one byte per sample
    out.u16(1);                    // block align
    out.u16(8);                    // bits per codeword
    out.u16(0);                    // cbSize
    out.id("fact");
    out.u32(4);
    out.s32(n);  // dwSampleLength
    out.id("data");
    out.s32(n);
    for (int32_t i = 0; i < n; ++i) out.u8(encode(sample_to_pcm16(signal->samples[i])));
    if (n % 2 != 0) out.u8(0);
    return out.finish();
}

template <class Decode>
WavStatus read_g711(MonoSignal* signal, const char* path, Decode decode) {
    if (!signal) return WavStatus::invalid_signal;
    internal::clear_record(signal);
    internal::FileReader in(path);
    if (in.open_status() != WavStatus::ok) return WavStatus::open_failed;

    static constexpr internal::ChunkId ids[] = {
        {0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {38, "fact"}, {50, "data"}};
    unsigned char h[header_size];
    const WavStatus header_status = in.read_header(h, sizeof h, ids, sizeof ids / sizeof ids[0]);
    if (header_status != WavStatus::ok) return header_status;
    const int32_t sample_rate = internal::as_signed32(internal::le32(h + 24));

    // dwSampleLength is taken as unsigned: a count of 2^31 or more claims
    // more than a record can hold, and the file decides how much is there.
    const uint64_t declared = internal::le32(h + 46);
    const uint64_t wanted = declared < static_cast<uint64_t>(int32_max) ? declared : int32_max;
    internal::ByteBuffer bytes;
    WavStatus status = in.read_data(wanted, &bytes);
    if (status == WavStatus::out_of_memory) return status;
    if (status == WavStatus::ok && declared > wanted) status = WavStatus::too_large;

    const int32_t count = static_cast<int32_t>(bytes.size);
    double* samples = internal::allocate_samples(count);
    if (!samples) return WavStatus::out_of_memory;
    for (int32_t i = 0; i < count; ++i) samples[i] = pcm16_to_sample(decode(bytes.data[i]));
    *signal = MonoSignal{sample_rate, 16, count, samples};
    return status;
}

}  // namespace

WavStatus write_mulaw_mono(const MonoSignal* signal, const char* path) {
    return write_g711(signal, path, format_mulaw, mulaw_from_pcm16);
}

WavStatus read_mulaw_mono(MonoSignal* signal, const char* path) {
    return read_g711(signal, path, pcm16_from_mulaw);
}

WavStatus write_alaw_mono(const MonoSignal* signal, const char* path) {
    return write_g711(signal, path, format_alaw, alaw_from_pcm16);
}

WavStatus read_alaw_mono(MonoSignal* signal, const char* path) {
    return read_g711(signal, path, pcm16_from_alaw);
}

}  // namespace sigkit
