/*
 * Answers name, width and parsing queries from one table, encoding_names, so that the three cannot
 * disagree. Lookups by value go through find, while parsing scans the names itself. The strings
 * handed out are literals, valid for the whole run.
 */
#include "sigkit/codec/sample_encoding.hpp"

#include <cstring>

namespace sigkit {

namespace {

struct EncodingName {
    SampleEncoding encoding;
    const char* name;
    int32_t bits;
};

// One row per value before `unsupported`, in the enum's order.
constexpr EncodingName encoding_names[] = {
    {SampleEncoding::pcm_u8, "pcm_u8", 8},       {SampleEncoding::pcm_s16, "pcm_s16", 16},
    {SampleEncoding::pcm_s24, "pcm_s24", 24},    {SampleEncoding::pcm_s32, "pcm_s32", 32},
    {SampleEncoding::float32, "float32", 32},    {SampleEncoding::float64, "float64", 64},
    {SampleEncoding::mulaw, "mulaw", 8},         {SampleEncoding::alaw, "alaw", 8},
    {SampleEncoding::ima_adpcm, "ima_adpcm", 4}, {SampleEncoding::ms_adpcm, "ms_adpcm", 4},
};

const EncodingName* find(SampleEncoding encoding) {
    for (const EncodingName& row : encoding_names) {
        if (row.encoding == encoding) return &row;
    }
    // `unsupported` has no row, so it ends here along with values outside the enumeration; the
    // callers turn null into their defaults.
    return nullptr;
}

}  // namespace

const char* sample_encoding_name(SampleEncoding encoding) {
    const EncodingName* row = find(encoding);
    return row != nullptr ? row->name : "unsupported";
}

bool parse_sample_encoding(const char* name, SampleEncoding* encoding) {
    if (name == nullptr || encoding == nullptr) return false;
    for (const EncodingName& row : encoding_names) {
        // The output is written only on a match, and "unsupported" fails because no row holds it.
        if (std::strcmp(name, row.name) == 0) {
            *encoding = row.encoding;
            return true;
        }
    }
    return false;
}

int32_t sample_encoding_bits(SampleEncoding encoding) {
    const EncodingName* row = find(encoding);
    return row != nullptr ? row->bits : 0;
}

}  // namespace sigkit
