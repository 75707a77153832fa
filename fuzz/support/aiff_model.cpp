#include "fuzz/support/aiff_model.hpp"

#include <algorithm>
#include <cstring>

#include "fuzz/support/wav_model.hpp"
#include "sigkit/aiff/internal/seam.hpp"

namespace fuzz {

namespace {

namespace layout = sigkit::internal::aiff;
using sigkit::Status;
using sigkit::SampleEncoding;

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

/// The compression types the readers decode: linear PCM (width from COMM)
/// or a fixed encoding, and the byte order.
struct Type {
    const char* id;
    bool linear;
    SampleEncoding encoding;
    int32_t bytes;
    bool little;
};
constexpr Type types[] = {
    {"NONE", true, SampleEncoding::unsupported, 0, false}, {"twos", true, SampleEncoding::unsupported, 0, false},
    {"sowt", true, SampleEncoding::unsupported, 0, true},  {"fl32", false, SampleEncoding::float32, 4, false},
    {"FL32", false, SampleEncoding::float32, 4, false},    {"fl64", false, SampleEncoding::float64, 8, false},
    {"FL64", false, SampleEncoding::float64, 8, false},    {"ulaw", false, SampleEncoding::mulaw, 1, false},
    {"ULAW", false, SampleEncoding::mulaw, 1, false},      {"alaw", false, SampleEncoding::alaw, 1, false},
    {"ALAW", false, SampleEncoding::alaw, 1, false},       {"raw ", false, SampleEncoding::pcm_u8, 1, false},
};

double decode(const AiffModel& m, const uint8_t* p) {
    // "raw ": unsigned bytes, 128 the middle.
    if (m.type == "raw ") return (static_cast<double>(p[0]) - 128.0) / 128.0;
    const int32_t n = m.sample_bytes;
    uint64_t v = 0;
    for (int32_t i = 0; i < n; ++i) v = (v << 8) | p[m.little_endian ? n - 1 - i : i];
    switch (m.encoding) {
        case SampleEncoding::float32: {
            const auto bits = static_cast<uint32_t>(v);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        case SampleEncoding::float64: {
            double d;
            std::memcpy(&d, &v, sizeof d);
            return d;
        }
        case SampleEncoding::mulaw: return model_mulaw(p[0]);
        case SampleEncoding::alaw: return model_alaw(p[0]);
        default: {
            // Two's complement of 8n bits, over 2^(8n - 1).
            const int64_t half = int64_t{1} << (8 * n - 1);
            const int64_t code = static_cast<int64_t>(v) >= half ? static_cast<int64_t>(v) - 2 * half : static_cast<int64_t>(v);
            return static_cast<double>(code) / static_cast<double>(half);
        }
    }
}

}  // namespace

bool model_extended_rate(const uint8_t* p, int32_t* rate) {
    const uint32_t sign_exponent = be16(p);
    const uint64_t significand = (uint64_t{be32(p + 2)} << 32) | be32(p + 6);
    if ((sign_exponent & 0x8000u) != 0) return false;
    const int32_t exponent = static_cast<int32_t>(sign_exponent & 0x7FFFu);
    if (exponent == 0 || exponent == 0x7FFF || (significand >> 63) == 0) return false;
    const int32_t power = exponent - 16383;  // value in [2^power, 2^(power+1))
    if (power < 0 || power > 30) return false;
    // Twice the value, truncated, plus one, halved: the nearest whole
    // number, halves up.
    const int shift = 63 - power;  // 33 .. 63
    const uint64_t rounded = ((significand >> (shift - 1)) + 1) >> 1;
    if (rounded > 0x7FFFFFFFu) return false;
    *rate = static_cast<int32_t>(rounded);
    return true;
}

AiffModel model_read_aiff(const uint8_t* data, std::size_t size) {
    AiffModel m;
    auto done = [&m](Status s) {
        m.status = s;
        return m;
    };
    if (size < 12) return done(std::memcmp(data, "FORM", std::min<std::size_t>(size, 4)) == 0 ? Status::header_truncated
                                                                                            : Status::unexpected_layout);
    if (!id_at(data, "FORM") || !(id_at(data + 8, "AIFF") || id_at(data + 8, "AIFC"))) {
        return done(Status::unexpected_layout);
    }
    m.aifc = id_at(data + 8, "AIFC");
    const uint32_t form_size = be32(data + 4);
    const bool known = form_size != 0 && form_size != 0xFFFFFFFFu;
    const uint64_t form_end = 8 + uint64_t{form_size};

    bool have_comm = false, have_ssnd = false, have_fver = false, ran_out = false;
    const uint8_t* comm = nullptr;
    std::size_t comm_size = 0;
    uint64_t data_bytes = 0;
    uint64_t at = 12;
    for (;;) {
        if (known && at + 8 > form_end) break;
        if (at + 8 > size) {
            ran_out = !known || at < form_end;
            break;
        }
        const uint8_t* header = data + at;
        const uint32_t chunk_size = be32(header + 4);
        m.chunks.push_back({{static_cast<char>(header[0]), static_cast<char>(header[1]), static_cast<char>(header[2]),
                             static_cast<char>(header[3])},
                            at,
                            chunk_size});
        const uint64_t body = at + 8;
        if (id_at(header, "COMM") && !have_comm) {
            comm_size = std::min<std::size_t>(chunk_size, layout::comm_compression_name + 256);
            if (body + comm_size > size) return done(Status::header_truncated);
            if (comm_size < (m.aifc ? layout::comm_aifc_min_size : layout::comm_aiff_size)) {
                return done(Status::unexpected_layout);
            }
            comm = data + body;
            have_comm = true;
        } else if (id_at(header, "SSND") && !have_ssnd) {
            if (chunk_size < 8) return done(Status::invalid_header);
            if (body + 8 > size) return done(Status::header_truncated);
            m.ssnd_offset = be32(data + body);
            m.ssnd_block_size = be32(data + body + 4);
            if (m.ssnd_offset > chunk_size - 8) return done(Status::invalid_header);
            m.data_offset = body + 8 + m.ssnd_offset;
            data_bytes = chunk_size - 8 - m.ssnd_offset;
            have_ssnd = true;
        } else if (id_at(header, "FVER") && !have_fver && chunk_size >= 4) {
            if (body + 4 > size) return done(Status::header_truncated);
            m.fver = be32(data + body);
            have_fver = true;
        }
        at = body + chunk_size + (chunk_size & 1);
    }
    if (!have_comm || !have_ssnd) return done(ran_out ? Status::header_truncated : Status::unexpected_layout);

    m.channels = static_cast<int16_t>(be16(comm + layout::comm_channels));
    m.declared = be32(comm + layout::comm_frames);
    m.bits = static_cast<int16_t>(be16(comm + layout::comm_bits));
    if (m.aifc) {
        m.type.assign(reinterpret_cast<const char*>(comm + layout::comm_compression_type), 4);
        if (comm_size > layout::comm_compression_name) {
            const std::size_t present = comm_size - layout::comm_compression_name - 1;
            const std::size_t length = std::min<std::size_t>(comm[layout::comm_compression_name], present);
            m.name.assign(reinterpret_cast<const char*>(comm + layout::comm_compression_name + 1), length);
            m.name.resize(std::min(m.name.size(), m.name.find('\0')));  // a C string: up to a NUL
        }
    }
    if (m.channels < 1 || !model_extended_rate(comm + layout::comm_rate, &m.rate)) return done(Status::invalid_header);
    const Type* type = nullptr;
    for (const Type& t : types) {
        if (m.type == t.id) type = &t;
    }
    if (type == nullptr) {
        m.frames = m.declared;
        m.read_status = Status::unsupported_encoding;
        return m;
    }
    m.little_endian = type->little;
    if (type->linear) {
        if (m.bits < 1 || m.bits > 32) return done(Status::invalid_header);
        m.sample_bytes = (m.bits + 7) / 8;
        const SampleEncoding by_width[] = {SampleEncoding::pcm_u8, SampleEncoding::pcm_s16, SampleEncoding::pcm_s24,
                                        SampleEncoding::pcm_s32};
        m.encoding = by_width[m.sample_bytes - 1];
    } else {
        m.sample_bytes = type->bytes;
        m.encoding = type->encoding;
    }
    const uint64_t frame_bytes = static_cast<uint64_t>(m.channels) * static_cast<uint64_t>(m.sample_bytes);
    const uint64_t present = size > m.data_offset ? size - m.data_offset : 0;
    const auto held = static_cast<int64_t>(std::min(data_bytes, present) / frame_bytes);
    m.frames = std::min(m.declared, held);
    m.truncated = m.declared > held;
    m.read_status = m.truncated ? Status::data_truncated : Status::ok;
    const uint8_t* p = data + m.data_offset;
    for (int64_t i = 0; i < m.frames * m.channels; ++i, p += m.sample_bytes) m.samples.push_back(decode(m, p));
    return m;
}

}  // namespace fuzz
