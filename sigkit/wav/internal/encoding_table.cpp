/*
 * Holds the constant table that ties each WAV encoding to its tag, sample width, codec and writing
 * rules, and answers lookups in it. A reader goes from a "fmt " tag and bit width to an encoding
 * through encoding_for, and describe then gives the row with the rest. The per-sample helpers find
 * their row the same way and pass its codec to the general sample coder, always little-endian.
 * ADPCM rows instead point to a block codec, whose functions callers reach through the row.
 * Nothing here changes at run time, so calls may come in any order.
 */
#include "sigkit/wav/internal/encoding_table.hpp"

#include "sigkit/codec/ima_adpcm.hpp"
#include "sigkit/codec/ms_adpcm.hpp"
#include "sigkit/wav/internal/riff_chunks.hpp"

namespace sigkit::internal {

namespace {

// Fits the IMA block decoder to the signature BlockCodec::decode shares between both ADPCM kinds;
// the layout's coefficients go unused.
void decode_ima(const AdpcmBlocks& b, const unsigned char* block, int32_t frames, double* out) {
    decode_ima_adpcm_block(block, b.channels, frames, out);
}

// Here the layout's coefs must point to coef_count pairs, which is why ms_blocks sets needs_coefs.
void decode_ms(const AdpcmBlocks& b, const unsigned char* block, int32_t frames, double* out) {
    decode_ms_adpcm_block(block, b.channels, frames, b.coefs, b.coef_count, out);
}

constexpr BlockCodec ima_blocks{ima_adpcm_block_capacity, ima_adpcm_frames_in, decode_ima, false};
constexpr BlockCodec ms_blocks{ms_adpcm_block_capacity, ms_adpcm_frames_in, decode_ms, true};

// The largest count that the 16-bit channel field of a "fmt " chunk can hold.
constexpr int32_t any_channels = 65535;
constexpr double levels16 = 65536.0;

// clang-format off
constexpr EncodingDescriptor table[] = {
    // encoding, format tag, bits, how a reader tells it, bytes a sample, codec, block codec,
    // the writers' block bytes and frames, "fmt " form (RIFF, Wave64), "fact", writable channels,
    // clamping levels, dither
    {SampleEncoding::pcm_u8,     riff::tag_pcm,        8,   WidthRule::bytes,  1,  SampleCodec::pcm_u8,   nullptr,      0,                     0,                      FormatForm::pcm,         FormatForm::pcm,    false,  any_channels,  256.0,         true},
    {SampleEncoding::pcm_s16,    riff::tag_pcm,        16,  WidthRule::bytes,  2,  SampleCodec::pcm_s16,  nullptr,      0,                     0,                      FormatForm::pcm,         FormatForm::pcm,    false,  any_channels,  levels16,      true},
    {SampleEncoding::pcm_s24,    riff::tag_pcm,        24,  WidthRule::bytes,  3,  SampleCodec::pcm_s24,  nullptr,      0,                     0,                      FormatForm::extensible,  FormatForm::pcm,    false,  any_channels,  16777216.0,    true},
    {SampleEncoding::pcm_s32,    riff::tag_pcm,        32,  WidthRule::bytes,  4,  SampleCodec::pcm_s32,  nullptr,      0,                     0,                      FormatForm::extensible,  FormatForm::pcm,    false,  any_channels,  4294967296.0,  true},
    {SampleEncoding::float32,    riff::tag_float,      32,  WidthRule::bits,   4,  SampleCodec::float32,  nullptr,      0,                     0,                      FormatForm::extensible,  FormatForm::pcm,    true,   any_channels,  0.0,           false},
    {SampleEncoding::float64,    riff::tag_float,      64,  WidthRule::bits,   8,  SampleCodec::float64,  nullptr,      0,                     0,                      FormatForm::extensible,  FormatForm::pcm,    true,   any_channels,  0.0,           false},
    {SampleEncoding::mulaw,      riff::tag_mulaw,      8,   WidthRule::any,    1,  SampleCodec::mulaw,    nullptr,      0,                     0,                      FormatForm::ex,          FormatForm::ex,     true,   any_channels,  levels16,      false},
    {SampleEncoding::alaw,       riff::tag_alaw,       8,   WidthRule::any,    1,  SampleCodec::alaw,     nullptr,      0,                     0,                      FormatForm::ex,          FormatForm::ex,     true,   any_channels,  levels16,      false},
    {SampleEncoding::ima_adpcm,  riff::tag_ima_adpcm,  4,   WidthRule::any,    0,  SampleCodec::pcm_s16,  &ima_blocks,  ima_mono_block_bytes,  ima_mono_block_frames,  FormatForm::adpcm,       FormatForm::adpcm,  true,   1,             levels16,      false},
    {SampleEncoding::ms_adpcm,   riff::tag_ms_adpcm,   4,   WidthRule::any,    0,  SampleCodec::pcm_s16,  &ms_blocks,   0,                     0,                      FormatForm::adpcm,       FormatForm::adpcm,  true,   0,             0.0,           false},
};
// clang-format on

}  // namespace

// The returned pointer refers to the static table, so it stays valid for the whole run and is
// never freed.
const EncodingDescriptor* describe(SampleEncoding encoding) {
    for (const EncodingDescriptor& d : table) {
        if (d.encoding == encoding) return &d;
    }
    return nullptr;
}

SampleEncoding encoding_for(uint16_t sub_format_tag, uint16_t bits_per_sample) {
    for (const EncodingDescriptor& d : table) {
        if (d.format_tag != sub_format_tag) continue;
        // Linear PCM rounds its width up to whole bytes: 12 bits give (12 + 7) / 8 = 2 and match
        // pcm_s16, while 0 bits give 0 and 40 bits give 5, which no row has. Floats need the exact
        // width, so a 24-bit float falls through to unsupported.
        if (d.match == WidthRule::any || (d.match == WidthRule::bits && bits_per_sample == d.bits) ||
            (d.match == WidthRule::bytes && (bits_per_sample + 7) / 8 == d.sample_bytes)) {
            return d.encoding;
        }
    }
    return SampleEncoding::unsupported;
}

int32_t sample_bytes(SampleEncoding encoding) {
    const EncodingDescriptor* d = describe(encoding);
    return d ? d->sample_bytes : 0;
}

void decode_samples(SampleEncoding encoding, const unsigned char* in, std::size_t count, double* out) {
    const EncodingDescriptor* d = describe(encoding);
    // The ADPCM rows carry pcm_s16 as a filler codec, so the sample_bytes test keeps block data
    // from being decoded as 16-bit PCM. For them and for unsupported, out is left untouched.
    if (d && d->sample_bytes > 0) sigkit::decode_samples(d->codec, ByteOrder::little, in, count, out);
}

void encode_samples(SampleEncoding encoding, const double* in, std::size_t count, unsigned char* out) {
    const EncodingDescriptor* d = describe(encoding);
    // As in decode_samples, an encoding without a per-sample size writes nothing.
    if (d && d->sample_bytes > 0) sigkit::encode_samples(d->codec, ByteOrder::little, in, count, out);
}

}  // namespace sigkit::internal
