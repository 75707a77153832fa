#include "sigkit/wav/internal/stream_writer.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "sigkit/codec/dither_clamp.hpp"

#include "sigkit/wav/internal/metadata_chunks.hpp"
#include "sigkit/wav/internal/format_writer.hpp"
#include "sigkit/wav/internal/riff_chunks.hpp"
#include "sigkit/wav/internal/w64_chunks.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

namespace {

constexpr uint64_t riff_size_offset = 4;
constexpr uint64_t junk_offset = 12;
constexpr uint64_t ds64_contents = junk_offset + riff::chunk_header_size;

}  // namespace

StreamWriter::StreamWriter(std::FILE* file, bool owns) : out_(file, owns) {}

StreamWriter::~StreamWriter() {
    if (opened_ && !closed_) (void)close();
    std::free(clipped_);
}

int64_t StreamWriter::clipped(int32_t channel) const {
    return clipped_ && channel >= 0 && channel < channels_ ? clipped_[channel] : 0;
}

ClampRule StreamWriter::clamp_rule() const { return {clamp_levels_, dither_ && dithered_, dither_seed_}; }

Status StreamWriter::failure_status() {
    if (!out_.failed()) return Status::ok;
    errno = out_.saved_errno();
    return Status::write_failed;
}

Status StreamWriter::check_format(SampleEncoding encoding, int32_t sample_rate, int32_t channels) {
    if (sample_rate < 1 || channels < 1 || channels > 65535) return Status::invalid_signal;
    if (!wav_encoding_writable(encoding, channels)) return Status::unsupported_encoding;
    const EncodingDescriptor& d = *describe(encoding);
    if (written_block_align(d, channels) > 65535 || written_byte_rate(d, channels, sample_rate) > 0xFFFFFFFFLL) {
        return Status::too_large;
    }
    return Status::ok;
}

namespace {

/// The bytes of the data of `frames` frames, false when they do not fit 64
/// bits with `header` bytes before them.
bool data_bytes_of(SampleEncoding encoding, int32_t channels, int64_t frames, uint64_t header, uint64_t* bytes) {
    // A block codec's writer keeps whole blocks only.
    const EncodingDescriptor& d = *describe(encoding);
    const uint64_t unit = static_cast<uint64_t>(written_block_align(d, channels));
    const uint64_t units = static_cast<uint64_t>(d.written_block_frames != 0 ? frames / d.written_block_frames : frames);
    if (units > (UINT64_MAX - header - 1) / unit) return false;
    *bytes = units * unit;
    return true;
}

/// The most header bytes before the data: RIFF, JUNK, an EXTENSIBLE "fmt ",
/// "fact", the data chunk's header.
constexpr uint64_t header_bytes_max = riff::form_header_size + riff::chunk_header_size + riff::ds64_size +
                                      riff::chunk_header_size + riff::fmt_extensible_size +
                                      riff::chunk_header_size + 4 + riff::chunk_header_size;
/// The same for Wave64.
constexpr uint64_t w64_header_bytes_max = w64::form_header_size + w64::chunk_header_size +
                                          riff::fmt_extensible_size + w64::chunk_header_size + 8 +
                                          w64::chunk_header_size;

}  // namespace

Status StreamWriter::check_length(SampleEncoding encoding, int32_t channels, int64_t frames, WavContainer container) {
    uint64_t bytes = 0;
    if (frames < 0) return Status::invalid_argument;
    const uint64_t header = container == WavContainer::w64 ? w64_header_bytes_max : header_bytes_max;
    return data_bytes_of(encoding, channels, frames, header, &bytes) ? Status::ok : Status::too_large;
}

Status StreamWriter::open(SampleEncoding encoding, int32_t sample_rate, int32_t channels, uint64_t rf64_threshold,
                          WavContainer container) {
    if (opened_ || (container != WavContainer::riff && container != WavContainer::w64)) {
        return Status::invalid_argument;
    }
    rf64_threshold_ = rf64_threshold;
    const Status format_status = check_format(encoding, sample_rate, channels);
    if (format_status != Status::ok) return format_status;
    if (out_.open_status() != Status::ok) return Status::open_failed;
    const EncodingDescriptor& d = *describe(encoding);
    const FormatFields format = stream_format_fields(d, sample_rate, channels, container == WavContainer::w64);
    encoding_ = encoding;
    channels_ = channels;
    frame_bytes_ = static_cast<int32_t>(format.block_align);
    has_fact_ = d.has_fact;
    w64_ = container == WavContainer::w64;

    if (w64_) {
        open_w64(format);
    } else {
        out_.id("RIFF");
        out_.u32(riff::size_placeholder);
        out_.id("WAVE");
        out_.id("JUNK");  // room for "ds64", should the file pass 4 GiB
        out_.u32(riff::ds64_size);
        for (std::size_t i = 0; i < riff::ds64_size; ++i) out_.u8(0);
        put_format_chunk(out_, format);
        if (has_fact_) {
            out_.id("fact");
            out_.u32(4);
            fact_offset_ = out_.position();
            out_.u32(riff::size_placeholder);
        }
        out_.bytes(reinterpret_cast<const unsigned char*>(chunks_before_data_.data()), chunks_before_data_.size());
        out_.id("data");
        out_.u32(riff::size_placeholder);
    }
    data_offset_ = out_.position();
    clipped_ = static_cast<int64_t*>(std::calloc(static_cast<std::size_t>(channels_), sizeof(int64_t)));
    if (!clipped_) return Status::out_of_memory;
    clamp_levels_ = d.clamp_levels;
    dithered_ = d.dithered;
    opened_ = true;
    return failure_status();
}

Status StreamWriter::set_metadata(const AudioMetadata& metadata) {
    if (opened_) return Status::invalid_argument;
    return serialise_metadata(metadata, out_.seekable(), &chunks_before_data_, &chunks_after_data_);
}

Status StreamWriter::write(const double* samples, int64_t frames) {
    if (!opened_ || closed_ || frames < 0 || (frames > 0 && !samples)) return Status::invalid_argument;
    if (dither_ && dithered_) {
        return write_dithered(samples, frames);
    }
    dither_and_count_clamps(clamp_rule(), samples, frames * channels_, channels_, frames_ * channels_, nullptr,
                            clipped_, &input_peak_);
    if (encoding_ == SampleEncoding::ima_adpcm) {
        unsigned char block[ima_mono_block_bytes];
        for (int64_t i = 0; i < frames; ++i) {
            block_input_[pending_++] = samples[i];
            if (pending_ == ima_mono_block_frames) {
                encode_ima_mono_block(&ima_, block_input_, block);
                out_.bytes(block, sizeof block);
                pending_ = 0;
                frames_ += ima_mono_block_frames;
                data_bytes_ += ima_mono_block_bytes;
            }
        }
        return failure_status();
    }
    encode_run(samples, frames * channels_);
    frames_ += frames;
    data_bytes_ += static_cast<uint64_t>(frames) * static_cast<uint64_t>(frame_bytes_);
    return failure_status();
}

Status StreamWriter::write_dithered(const double* samples, int64_t frames) {
    double work[1024];
    const int64_t total = frames * channels_;
    for (int64_t done = 0; done < total;) {
        const int64_t n = total - done < 1024 ? total - done : 1024;
        dither_and_count_clamps(clamp_rule(), samples + done, n, channels_, frames_ * channels_ + done, work, clipped_,
                                &input_peak_);
        encode_run(work, n);
        done += n;
    }
    frames_ += frames;
    data_bytes_ += static_cast<uint64_t>(frames) * static_cast<uint64_t>(frame_bytes_);
    return failure_status();
}

void StreamWriter::encode_run(const double* samples, int64_t count) {
    unsigned char bytes[8192];
    const int64_t per_pass = static_cast<int64_t>(sizeof bytes) / frame_bytes_ > 0
                                 ? static_cast<int64_t>(sizeof bytes) / frame_bytes_
                                 : 0;
    if (per_pass == 0) {
        // A frame wider than the buffer (thousands of channels): a sample at a time.
        const int32_t width = sample_bytes(encoding_);
        for (int64_t i = 0; i < count; ++i) {
            encode_samples(encoding_, samples + i, 1, bytes);
            out_.bytes(bytes, static_cast<std::size_t>(width));
        }
    } else {
        // Whole frames a pass; `count` may end inside a frame (a dithered
        // run), which the last pass takes as it is.
        const int64_t per_pass_samples = per_pass * channels_;
        const int32_t width = sample_bytes(encoding_);
        for (int64_t done = 0; done < count; done += per_pass_samples) {
            const int64_t n = count - done < per_pass_samples ? count - done : per_pass_samples;
            encode_samples(encoding_, samples + done, static_cast<std::size_t>(n), bytes);
            out_.bytes(bytes, static_cast<std::size_t>(n * width));
        }
    }
}

Status StreamWriter::flush() {
    if (!opened_ || closed_) return Status::invalid_argument;
    out_.flush_to_system();
    return failure_status();
}

Status StreamWriter::announce_length(int64_t frames) {
    if (!opened_ || closed_ || frames < 0) return Status::invalid_argument;
    if (!out_.seekable()) return Status::ok;
    // A block codec's writer keeps whole blocks only.
    const int64_t per_block = describe(encoding_)->written_block_frames;
    const int64_t kept = per_block != 0 ? frames / per_block * per_block : frames;
    uint64_t bytes = 0;
    if (!data_bytes_of(encoding_, channels_, kept, data_offset_, &bytes)) return Status::too_large;
    write_sizes(kept, bytes);
    return failure_status();
}

void StreamWriter::w64_chunk(const char* id, uint64_t contents) {
    unsigned char guid[w64::guid_size];
    w64::put_guid(guid, id);
    out_.bytes(guid, sizeof guid);
    out_.u64(contents == w64::size_placeholder ? contents : w64::chunk_header_size + contents);
}

void StreamWriter::open_w64(const FormatFields& format) {
    out_.bytes(w64::riff_guid, sizeof w64::riff_guid);
    out_.u64(w64::size_placeholder);
    unsigned char guid[w64::guid_size];
    w64::put_guid(guid, "wave");
    out_.bytes(guid, sizeof guid);
    const std::size_t fmt_size = format_contents_size(format.form);
    w64_chunk("fmt ", fmt_size);
    put_format_contents(out_, format);
    for (uint64_t i = fmt_size; i < w64::aligned(fmt_size); ++i) out_.u8(0);
    if (has_fact_) {
        w64_chunk("fact", 8);
        fact_offset_ = out_.position();
        out_.u64(w64::size_placeholder);
    }
    w64_chunk("data", w64::size_placeholder);
}

void StreamWriter::write_sizes(int64_t frames, uint64_t data_bytes) {
    if (w64_) {
        unsigned char field[8];
        store_le(field, data_offset_ + data_bytes, 8);
        out_.patch(w64::guid_size, field, 8);
        store_le(field, w64::chunk_header_size + data_bytes, 8);
        out_.patch(data_offset_ - 8, field, 8);
        if (has_fact_) {
            store_le(field, static_cast<uint64_t>(frames), 8);
            out_.patch(fact_offset_, field, 8);
        }
        return;
    }
    const uint64_t end = data_offset_ + data_bytes + (data_bytes & 1) + chunks_after_data_.size();
    const uint64_t riff_size = end - 8;
    unsigned char field[8];
    if (riff_size < riff::size_placeholder && data_bytes <= rf64_threshold_) {
        store_le(field, riff_size, 4);
        out_.patch(riff_size_offset, field, 4);
        store_le(field, data_bytes, 4);
        out_.patch(data_offset_ - 4, field, 4);
    } else {
        out_.patch(0, reinterpret_cast<const unsigned char*>("RF64"), 4);
        out_.patch(junk_offset, reinterpret_cast<const unsigned char*>("ds64"), 4);
        unsigned char ds64[riff::ds64_size] = {};
        store_le(ds64 + riff::ds64_riff_size, riff_size, 8);
        store_le(ds64 + riff::ds64_data_size, data_bytes, 8);
        store_le(ds64 + riff::ds64_sample_count, static_cast<uint64_t>(frames), 8);
        out_.patch(ds64_contents, ds64, sizeof ds64);
        // The RIFF and data size fields keep 0xFFFFFFFF: "see ds64".
    }
    if (has_fact_) {
        store_le(field, static_cast<uint64_t>(frames) < riff::size_placeholder ? static_cast<uint64_t>(frames)
                                                                               : riff::size_placeholder,
               4);
        out_.patch(fact_offset_, field, 4);
    }
}

Status StreamWriter::close() {
    if (!opened_ || closed_) return Status::invalid_argument;
    closed_ = true;
    // The data end the file in Wave64 (no alignment after them: sox and
    // libsndfile take the bytes to the end of the file as data); a Wave64
    // writer has no metadata chunks.
    if (!w64_ && (data_bytes_ & 1)) out_.u8(0);
    out_.bytes(reinterpret_cast<const unsigned char*>(chunks_after_data_.data()), chunks_after_data_.size());
    if (out_.seekable()) write_sizes(frames_, data_bytes_);
    return out_.finish();
}

}  // namespace sigkit::internal
