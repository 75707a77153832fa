/*
 * Translates between the stored bytes of an AIFF or AIFF-C header and the format fields the rest
 * of the library works with, driven in both directions by one constant table of compression types.
 * For reading, parse_comm copies a COMM chunk's fields without judging them, then describe_format
 * checks them and looks the type up in the table. For writing, written_compression picks a row,
 * write_header lays out everything before the samples from it, and the header length it returns is
 * what data_bytes_max needs. Nothing here keeps state between calls.
 */
#include "sigkit/aiff/internal/layout.hpp"

#include <cstring>

#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal::aiff {

namespace {

constexpr unsigned char form_id[4] = {'F', 'O', 'R', 'M'};

void put_id(unsigned char* p, const char* id) { std::memcpy(p, id, 4); }

}  // namespace

// clang-format off
const CompressionRow compression_rows[] = {
    //  type    layout                  encoding              codec                 little bits name                     written
    {"NONE", SampleLayout::linear, SampleEncoding::pcm_s16, SampleCodec::pcm_s16, false, 0,  "not compressed",        true},
    {"twos", SampleLayout::linear, SampleEncoding::pcm_s16, SampleCodec::pcm_s16, false, 0,  "",                      false},
    {"sowt", SampleLayout::linear, SampleEncoding::pcm_s16, SampleCodec::pcm_s16, true,  0,  "little-endian",         true},
    {"fl32", SampleLayout::fixed,  SampleEncoding::float32, SampleCodec::float32, false, 32, "32-bit floating point", true},
    {"FL32", SampleLayout::fixed,  SampleEncoding::float32, SampleCodec::float32, false, 32, "",                      false},
    {"fl64", SampleLayout::fixed,  SampleEncoding::float64, SampleCodec::float64, false, 64, "64-bit floating point", true},
    {"FL64", SampleLayout::fixed,  SampleEncoding::float64, SampleCodec::float64, false, 64, "",                      false},
    {"ulaw", SampleLayout::fixed,  SampleEncoding::mulaw,   SampleCodec::mulaw,   false, 16, "ulaw 2:1",              true},
    {"ULAW", SampleLayout::fixed,  SampleEncoding::mulaw,   SampleCodec::mulaw,   false, 16, "",                      false},
    {"alaw", SampleLayout::fixed,  SampleEncoding::alaw,    SampleCodec::alaw,    false, 16, "alaw 2:1",              true},
    {"ALAW", SampleLayout::fixed,  SampleEncoding::alaw,    SampleCodec::alaw,    false, 16, "",                      false},
    // Unsigned bytes, as libsndfile stores 8-bit unsigned PCM.
    {"raw ", SampleLayout::fixed,  SampleEncoding::pcm_u8,  SampleCodec::pcm_u8,  false, 8,  "",                      false},
};
// clang-format on
const std::size_t compression_row_count = sizeof compression_rows / sizeof compression_rows[0];

// Scans the table comparing exactly four bytes, so case matters: "fl32" and "FL32" need a row
// each. The type needs no terminating NUL.
const CompressionRow* find_compression(const unsigned char type[4]) {
    for (const CompressionRow& row : compression_rows) {
        if (std::memcmp(row.type, type, 4) == 0) return &row;
    }
    return nullptr;
}

SampleEncoding linear_encoding(int32_t bytes) {
    switch (bytes) {
        case 1: return SampleEncoding::pcm_u8;
        case 2: return SampleEncoding::pcm_s16;
        case 3: return SampleEncoding::pcm_s24;
        // Four bytes land here, as would any width outside 1 .. 4; describe_format has already
        // limited the sample size to 32 bits before it calls this.
        default: return SampleEncoding::pcm_s32;
    }
}

SampleCodec codec_of(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::pcm_u8: return SampleCodec::pcm_s8;
        case SampleEncoding::pcm_s16: return SampleCodec::pcm_s16;
        case SampleEncoding::pcm_s24: return SampleCodec::pcm_s24;
        case SampleEncoding::pcm_s32: return SampleCodec::pcm_s32;
        default: break;
    }
    // The PCM encodings have returned by now, so the "raw " row, fixed but pcm_u8, cannot match
    // here. Rows that share an encoding also share a codec, so taking the first is enough.
    for (const CompressionRow& row : compression_rows) {
        if (row.layout == SampleLayout::fixed && row.encoding == encoding) return row.codec;
    }
    return SampleCodec::pcm_s16;  // not reached for the encodings AIFF holds
}

SampleCodec reading_codec(const AiffInfo& info) {
    const CompressionRow* row = find_compression(reinterpret_cast<const unsigned char*>(info.compression_type));
    // The stored type has to be asked before the encoding: "raw " and 8-bit "NONE" both describe
    // themselves as pcm_u8, but the first must decode as pcm_u8 and the second as pcm_s8.
    if (row != nullptr && row->layout == SampleLayout::fixed) return row->codec;
    return codec_of(info.encoding);
}

const CompressionRow* written_compression(SampleEncoding encoding, bool little_endian) {
    const bool linear = encoding == SampleEncoding::pcm_u8 || encoding == SampleEncoding::pcm_s16 ||
                        encoding == SampleEncoding::pcm_s24 || encoding == SampleEncoding::pcm_s32;
    for (const CompressionRow& row : compression_rows) {
        if (!row.written) continue;
        // The row's encoding is not compared, because the linear rows name pcm_s16 yet serve every
        // width: pcm_s24 in little-endian order gets "sowt". For fixed layouts the next test
        // ignores `little_endian`.
        if (linear && row.layout == SampleLayout::linear && row.little_endian == little_endian) return &row;
        if (!linear && row.layout == SampleLayout::fixed && row.encoding == encoding) return &row;
    }
    return nullptr;
}

bool written_as_plain_aiff(const CompressionRow& row) {
    return row.layout == SampleLayout::linear && !row.little_endian;
}

bool parse_comm(const unsigned char* bytes, std::size_t size, bool aifc, CommChunk* out) {
    if (size < (aifc ? comm_aifc_min_size : comm_aiff_size)) return false;
    *out = CommChunk{};
    // The cast to a signed type keeps the sign: a stored 0xFFFF becomes -1, which describe_format
    // refuses, rather than 65535 channels.
    out->channels = static_cast<int16_t>(load_be16(bytes + comm_channels));
    out->frames = load_be32(bytes + comm_frames);
    out->bits = static_cast<int16_t>(load_be16(bytes + comm_bits));
    std::memcpy(out->rate, bytes + comm_rate, extended_size);
    if (aifc) {
        std::memcpy(out->type, bytes + comm_compression_type, 4);
        if (size > comm_compression_name) {
            std::size_t length = bytes[comm_compression_name];
            // The count byte is limited to what the chunk holds: with size 30 and a count of 14,
            // present is 30 - 22 - 1 = 7, so seven characters are kept. A count byte is at most
            // 255, so the name and its NUL need at most 256 bytes.
            const std::size_t present = size - comm_compression_name - 1;
            if (length > present) length = present;
            std::memcpy(out->name, bytes + comm_compression_name + 1, length);
            out->name[length] = '\0';
        }
    }
    return true;
}

Status describe_format(const CommChunk& comm, AiffInfo* info) {
    std::memcpy(info->compression_type, comm.type, 4);
    info->compression_type[4] = '\0';
    std::memcpy(info->compression_name, comm.name, sizeof info->compression_name);
    info->channel_count = comm.channels;
    info->bits_per_sample = comm.bits;
    info->declared_frames = comm.frames;
    // Besides refusing a meaningless count, this keeps describe_aiff from dividing by a frame size
    // of zero.
    if (comm.channels < 1) return Status::invalid_header;
    int32_t rate = 0;
    if (rate_from_extended(comm.rate, &rate) != Status::ok) return Status::invalid_header;
    info->sample_rate = rate;
    const CompressionRow* row = find_compression(comm.type);
    if (row == nullptr) {
        // An unknown type is still a described file, so the status is ok. The zero sample width
        // must not be used as a divisor; describe_aiff tests for this encoding first.
        info->encoding = SampleEncoding::unsupported;
        info->bytes_per_sample = 0;
        return Status::ok;
    }
    info->little_endian = row->little_endian;
    if (row->layout == SampleLayout::linear) {
        if (comm.bits < 1 || comm.bits > 32) return Status::invalid_header;
        // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2 and so pcm_s16, 20 bits give 3
        // and so pcm_s24. The range check above keeps the result within 1 .. 4.
        info->bytes_per_sample = (comm.bits + 7) / 8;
        info->encoding = linear_encoding(info->bytes_per_sample);
    } else {
        info->bytes_per_sample = sample_codec_bytes(row->codec);
        info->encoding = row->encoding;
    }
    return Status::ok;
}

// Advances `at` chunk by chunk after leaving room for the FORM header, which is filled in last
// because its size depends on where `at` ends. For plain AIFF the result is 12 + 26 + 16 = 54
// bytes.
std::size_t write_header(const CompressionRow& row, int32_t bits, int32_t rate, int32_t channels, uint32_t frames,
                         uint64_t data_bytes, unsigned char* out) {
    const bool plain = written_as_plain_aiff(row);
    const std::size_t name_length = std::strlen(row.name);
    // "not compressed" has 14 characters: (14 + 2) & ~1 = 16, a count byte, the text and one pad.
    // "little-endian" has 13 and gives 14, with no pad.
    const std::size_t name_field = (name_length + 2) & ~std::size_t{1};  // count byte, text, pad to even
    const std::size_t comm_size = plain ? comm_aiff_size : comm_compression_name + name_field;

    std::size_t at = form_header_size;
    if (!plain) {
        put_id(out + at, "FVER");
        store_be32(out + at + 4, fver_size);
        store_be32(out + at + 8, aifc_version1);
        at += chunk_header_size + fver_size;
    }
    unsigned char* comm = out + at + chunk_header_size;
    put_id(out + at, "COMM");
    store_be32(out + at + 4, static_cast<uint32_t>(comm_size));
    // Clears the name's pad byte, which none of the stores below touch.
    std::memset(comm, 0, comm_size);
    store_be16(comm + comm_channels, static_cast<uint16_t>(channels));
    store_be32(comm + comm_frames, frames);
    // A fixed layout ignores `bits` and stores the row's own figure, 16 for the G.711 types.
    store_be16(comm + comm_bits, static_cast<uint16_t>(row.layout == SampleLayout::linear ? bits : row.comm_bits));
    extended_from_rate(rate, comm + comm_rate);
    if (!plain) {
        std::memcpy(comm + comm_compression_type, row.type, 4);
        comm[comm_compression_name] = static_cast<unsigned char>(name_length);
        std::memcpy(comm + comm_compression_name + 1, row.name, name_length);
    }
    at += chunk_header_size + comm_size;
    put_id(out + at, "SSND");
    // The chunk size leaves out the pad byte, while the FORM size below counts it: three data
    // bytes after a 54-byte header give 11 here and 54 - 8 + 3 + 1 = 50 there.
    store_be32(out + at + 4, static_cast<uint32_t>(ssnd_header_size + data_bytes));
    store_be32(out + at + 8 + ssnd_offset, 0);
    store_be32(out + at + 8 + ssnd_block_size, 0);
    at += chunk_header_size + ssnd_header_size;

    std::memcpy(out, form_id, 4);
    store_be32(out + 4, static_cast<uint32_t>(at - chunk_header_size + data_bytes + (data_bytes & 1)));
    put_id(out + 8, plain ? "AIFF" : "AIFC");
    return at;
}

// Reserves the pad byte whether or not the count is odd. A 54-byte header allows 2147483647 + 8 -
// 54 - 1 = 2147483600 bytes, for a FORM size of 2147483646.
uint64_t data_bytes_max(std::size_t header_bytes) {
    // FORM size = header - 8 + data + pad <= 2^31 - 1.
    return uint64_t{INT32_MAX} + 8 - header_bytes - 1;
}

}  // namespace sigkit::internal::aiff
