/*
 * Turns an encoding's table row into the fields of a "fmt " chunk and writes them out.
 * stream_format_fields() chooses the form and computes the values, and put_format_chunk() writes
 * the header and then the contents. The size in that header comes from format_contents_size()
 * before the contents are written, so its answer for a form must equal the bytes
 * put_format_contents() writes for it.
 */
#include "sigkit/wav/internal/format_writer.hpp"

#include "sigkit/wav/internal/riff_chunks.hpp"

namespace sigkit::internal {

std::size_t format_contents_size(FormatForm form) {
    switch (form) {
        case FormatForm::pcm: return riff::fmt_pcm_size;
        case FormatForm::ex: return riff::fmt_ex_size;
        case FormatForm::adpcm: return riff::fmt_ima_size;
        case FormatForm::extensible: return riff::fmt_extensible_size;
    }
    // Reached only by a value outside the enumeration.
    return riff::fmt_pcm_size;
}

void put_format_contents(FileWriter& out, const FormatFields& f) {
    const bool extensible = f.form == FormatForm::extensible;
    // In the extensible form the leading tag only announces that form; the encoding's own tag
    // moves to the front of the sub-format GUID below.
    out.u16(extensible ? riff::tag_extensible : f.format_tag);
    out.u16(f.channels);
    out.u32(f.sample_rate);
    out.u32(f.byte_rate);
    out.u16(f.block_align);
    out.u16(f.bits_per_sample);
    switch (f.form) {
        case FormatForm::pcm: break;
        case FormatForm::ex: out.u16(0); break;  // cbSize
        case FormatForm::adpcm:
            out.u16(2);  // cbSize
            out.u16(f.samples_per_block);
            break;
        case FormatForm::extensible:
            out.u16(riff::extensible_cb_size);
            out.u16(f.bits_per_sample);  // wValidBitsPerSample
            out.u32(f.channel_mask);
            out.u16(f.format_tag);
            // The tag just written and this tail make up the 16-byte GUID. With the 16 common
            // bytes and 2 + 2 + 4 before it, the contents come to 40.
            for (unsigned char b : riff::sub_format_guid_tail) out.u8(b);
            break;
    }
}

void put_format_chunk(FileWriter& out, const FormatFields& f) {
    out.id("fmt ");
    out.u32(static_cast<uint32_t>(format_contents_size(f.form)));
    put_format_contents(out, f);
}

FormatFields stream_format_fields(const EncodingDescriptor& d, int32_t sample_rate, int32_t channels, bool w64) {
    FormatFields f{};
    // Wave64 is tested first, so a channel count above two does not turn it extensible. For
    // pcm_s16, six channels give extensible in RIFF but pcm in Wave64; stereo gives pcm in both.
    f.form = w64 ? d.w64_form : channels > 2 ? FormatForm::extensible : d.form;
    f.format_tag = d.format_tag;
    f.channels = static_cast<uint32_t>(channels);
    f.sample_rate = static_cast<uint32_t>(sample_rate);
    f.byte_rate = static_cast<uint32_t>(written_byte_rate(d, channels, sample_rate));
    // For stereo pcm_s16 at 48000 Hz this is 2 * 2 = 4, and the byte rate above is 4 * 48000 =
    // 192000.
    f.block_align = static_cast<uint32_t>(written_block_align(d, channels));
    f.bits_per_sample = static_cast<uint32_t>(d.bits);
    f.samples_per_block = static_cast<uint16_t>(d.written_block_frames);
    f.channel_mask = channels == 1 ? 0x4u : channels == 2 ? 0x3u : 0u;
    return f;
}

}  // namespace sigkit::internal
