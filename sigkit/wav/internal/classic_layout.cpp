#include "sigkit/wav/internal/classic_layout.hpp"

#include <cstdint>

#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

namespace {

/// The fields a per-encoding reader takes are checked as read_wav checks
/// them (check_decodable): the rate, which must not be 0 and which the
/// record holds as a signed value, and an IMA ADPCM block's
/// samples-per-block field, which must not be 0. The other fields keep the meaning these readers have always given
/// them (a format or channel count not theirs is format_mismatch; a
/// negative block size decodes nothing).
Status decodable(const ClassicHeader& h) {
    if (h.format.sample_rate == 0 || h.format.sample_rate > static_cast<uint32_t>(INT32_MAX)) {
        return Status::invalid_header;
    }
    if (h.encoding == SampleEncoding::ima_adpcm && h.has_samples_per_block && h.format.samples_per_block == 0) {
        return Status::invalid_header;
    }
    return Status::ok;
}

}  // namespace

Status read_classic_header(ByteCursor& in, const FixedLayout& layout, ClassicHeader* h) {
    *h = ClassicHeader{};
    unsigned char bytes[64];
    const std::size_t got = in.read(bytes, layout.header_size);
    if (in.failed()) return Status::read_failed;
    bool fixed = got == layout.header_size;
    for (std::size_t i = 0; fixed && i < layout.id_count; ++i) {
        fixed = is_id(bytes + layout.ids[i].offset, layout.ids[i].id);
    }
    if (!fixed) {
        in.unread(bytes, got);
        RiffLayout walked;
        const Status status = walk_riff(in, &walked, false);
        if (status != Status::ok) return status;
        h->format = walked.format;
        h->has_samples_per_block = walked.format.has_samples_per_block;
        h->has_fact = walked.has_fact;
        h->fact_length = walked.fact_sample_length;
        h->data_size_field = walked.data_size_field;
        h->data_size = walked.data_size;
        h->data_to_end = walked.data_to_end;
        h->data_pipe_mark = walked.data_pipe_mark;
        h->encoding = encoding_of(h->format);
        return decodable(*h);
    }
    h->fixed = true;
    const unsigned char* f = bytes + layout.fmt_contents;
    FormatChunk& format = h->format;
    format.chunk_size = load_le32(bytes + layout.fmt_contents - 4);
    format.format_tag = load_le16(f + riff::fmt_format_tag);
    // An EXTENSIBLE tag has no room for its sub-format in these layouts.
    format.sub_format_tag = format.format_tag == riff::tag_extensible ? 0 : format.format_tag;
    format.channels = load_le16(f + riff::fmt_channels);
    format.sample_rate = load_le32(f + riff::fmt_sample_rate);
    format.byte_rate = load_le32(f + riff::fmt_byte_rate);
    format.block_align = load_le16(f + riff::fmt_block_align);
    format.bits_per_sample = load_le16(f + riff::fmt_bits_per_sample);
    if (layout.fmt_size >= riff::fmt_samples_per_block + 2) {
        h->has_samples_per_block = format.has_samples_per_block = true;
        format.samples_per_block = load_le16(f + riff::fmt_samples_per_block);
    }
    if (layout.fact_length != 0) {
        h->has_fact = true;
        h->fact_length = load_le32(bytes + layout.fact_length);
    }
    h->data_size_field = load_le32(bytes + layout.data_size);
    h->data_size = h->data_size_field;
    const uint32_t riff_size = load_le32(bytes + 4);
    const uint64_t claimed = riff_size == 0 || riff_size == riff::size_placeholder ? 0 : uint64_t{riff_size} + 8;
    h->data_to_end = data_runs_to_end(h->data_size_field, layout.header_size, in, claimed, format.block_align);
    h->data_pipe_mark = h->data_to_end && is_pipe_mark(h->data_size_field, format.block_align);
    h->encoding = encoding_of(format);
    return decodable(*h);
}

bool fact_counts(const ClassicHeader& header) {
    // Beside data that run to the end, a count that a writer wrote before it
    // knew the length says nothing: the placeholder, sox's pipe mark, or
    // (sox) the count of the marked size's data.
    return header.has_fact &&
           !(header.data_to_end && (header.fact_length == riff::size_placeholder ||
                                    header.fact_length == riff::pipe_mark || header.data_pipe_mark));
}

Status classic_format_status(const ClassicHeader& h, SampleEncoding encoding, int32_t channels) {
    // Linear PCM of a width no reader decodes (0, or past 32 bits, as a
    // record with such a bits_per_sample gets written) was always read at
    // the reader's own width: a mismatch, not an encoding beyond reach.
    if (h.encoding == SampleEncoding::unsupported) {
        return h.format.sub_format_tag == riff::tag_pcm ? Status::format_mismatch : Status::unsupported_encoding;
    }
    // Linear PCM's encoding already says the bytes a sample takes; the
    // others must have the table's bits.
    const EncodingDescriptor& d = *describe(encoding);
    const bool width_matches = d.match == WidthRule::bytes || h.format.bits_per_sample == d.bits;
    if (h.encoding != encoding || h.format.channels != channels || !width_matches) return Status::format_mismatch;
    return Status::ok;
}

Status ClassicFile::open(const FixedLayout& layout, SampleEncoding encoding, int32_t channels) {
    if (!stream_.get()) return Status::open_failed;
    const Status status = read_classic_header(in_, layout, &header_);
    if (status != Status::ok) return status;
    format_status_ = classic_format_status(header_, encoding, channels);
    return format_status_ == Status::unsupported_encoding ? format_status_ : Status::ok;
}

}  // namespace sigkit::internal
