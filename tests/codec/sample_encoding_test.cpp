// The encodings' names and widths against an independent table: every value
// is named, parses back to itself and has its width; other text, null
// arguments and "unsupported" are refused and leave the value alone.

#include <gtest/gtest.h>

#include "sigkit/codec/sample_encoding.hpp"

namespace {

using sigkit::SampleEncoding;

// One expected row: the enumerator, the exact text that names it, and the bits one stored sample
// takes.
struct EncodingRow {
    SampleEncoding encoding;
    const char* name;
    int32_t bits;
};

// The unsupported value has no row, since the loop below requires each listed name to parse and
// that one is refused. A new enumerator is tested only once it has a row here.
constexpr EncodingRow every_encoding[] = {
    {SampleEncoding::pcm_u8, "pcm_u8", 8},       {SampleEncoding::pcm_s16, "pcm_s16", 16},
    {SampleEncoding::pcm_s24, "pcm_s24", 24},    {SampleEncoding::pcm_s32, "pcm_s32", 32},
    {SampleEncoding::float32, "float32", 32},    {SampleEncoding::float64, "float64", 64},
    {SampleEncoding::mulaw, "mulaw", 8},         {SampleEncoding::alaw, "alaw", 8},
    {SampleEncoding::ima_adpcm, "ima_adpcm", 4}, {SampleEncoding::ms_adpcm, "ms_adpcm", 4},
};

TEST(SampleEncodings, EveryEncodingHasItsNameAndWidthAndParsesBack) {
    for (const EncodingRow& row : every_encoding) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(sigkit::sample_encoding_name(row.encoding), row.name);
        EXPECT_EQ(sigkit::sample_encoding_bits(row.encoding), row.bits);
        // Starts at a value other than the expected one, so a parser that returns true without
        // storing anything fails the comparison: the pcm_u8 row starts at ms_adpcm, the others at
        // pcm_u8.
        SampleEncoding parsed = row.encoding == SampleEncoding::pcm_u8 ? SampleEncoding::ms_adpcm : SampleEncoding::pcm_u8;
        ASSERT_TRUE(sigkit::parse_sample_encoding(row.name, &parsed));
        EXPECT_EQ(parsed, row.encoding);
    }
    EXPECT_STREQ(sigkit::sample_encoding_name(SampleEncoding::unsupported), "unsupported");
    EXPECT_STREQ(sigkit::sample_encoding_name(static_cast<SampleEncoding>(99)), "unsupported");
    EXPECT_EQ(sigkit::sample_encoding_bits(SampleEncoding::unsupported), 0);
    EXPECT_EQ(sigkit::sample_encoding_bits(static_cast<SampleEncoding>(99)), 0);

    // One variable is passed to the refused calls and checked once at the end. The texts require a
    // match on the whole name and its case: a trailing space, a prefix and a longer word all fail.
    SampleEncoding untouched = SampleEncoding::alaw;
    for (const char* text : {"unsupported", "", "PCM_S16", "pcm_s16 ", "pcm", "alaw8"}) {
        EXPECT_FALSE(sigkit::parse_sample_encoding(text, &untouched)) << text;
    }
    EXPECT_FALSE(sigkit::parse_sample_encoding(nullptr, &untouched));
    EXPECT_FALSE(sigkit::parse_sample_encoding("pcm_s16", nullptr));
    EXPECT_EQ(untouched, SampleEncoding::alaw);
}

}  // namespace
