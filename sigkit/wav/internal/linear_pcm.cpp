/*
 * Moves mono and stereo records to and from linear PCM files. Both readers empty the caller's
 * record, let read_linear_pcm gather the raw frames, then decode them into fresh arrays, so a file
 * cut short still yields its complete frames beside an error status. Both writers check the record
 * and plan the header before they open the file, so a rejected record leaves the path untouched.
 */
#include "sigkit/wav/internal/linear_pcm.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/wav/internal/classic_layout.hpp"
#include "sigkit/wav/internal/format_writer.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

namespace {
constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();
constexpr int64_t int32_min = std::numeric_limits<int32_t>::min();

/// Encodes the `count` samples at `x` through a small buffer into `out`.
void put_samples(FileWriter& out, SampleEncoding encoding, const double* x, int32_t count) {
    unsigned char bytes[4096];
    const int32_t width = sample_bytes(encoding);
    // Whole samples per pass: 2048 at 2 bytes each, so 5000 samples go out as 2048, 2048 and 904.
    const int32_t per_pass = static_cast<int32_t>(sizeof bytes) / width;
    for (int32_t done = 0; done < count; done += per_pass) {
        const int32_t n = count - done < per_pass ? count - done : per_pass;
        encode_samples(encoding, x + done, static_cast<std::size_t>(n), bytes);
        out.bytes(bytes, static_cast<std::size_t>(n) * width);
    }
}

}  // namespace

Status plan_linear_pcm(int32_t sample_rate, int32_t bits_per_sample, int32_t count,
                          int32_t channels, int32_t width, LinearPcmHeader* header) {
    // Widened before multiplying, since the product can pass 32 bits. The size follows `width`,
    // while the byte rate and block align follow the record's own bits_per_sample.
    const int64_t data_size = static_cast<int64_t>(count) * channels * width;
    // Dividing before applying the channel count drops any fraction per channel: 11025 Hz at 12
    // bits gives 16537, then 33074 for stereo.
    const int64_t byte_rate = (static_cast<int64_t>(sample_rate) * bits_per_sample) / 8 * channels;
    // The 36 is what the RIFF size counts besides the samples: 4 bytes of "WAVE", 24 of format
    // chunk and 8 of data header. The largest data size accepted is therefore 2147483611. The
    // lower bound matters because the record's sample rate is signed.
    if (36 + data_size > int32_max || byte_rate > int32_max || byte_rate < int32_min) {
        return Status::too_large;
    }
    header->sample_rate = sample_rate;
    header->bits_per_sample = bits_per_sample;
    header->channels = channels;
    header->data_size = static_cast<uint32_t>(data_size);
    header->byte_rate = static_cast<int32_t>(byte_rate);
    header->block_align = (bits_per_sample / 8) * channels;
    return Status::ok;
}

void put_linear_pcm_header(FileWriter& out, const LinearPcmHeader& h) {
    out.id("RIFF");
    out.u32(36 + h.data_size);
    out.id("WAVE");
    put_format_chunk(out, FormatFields{FormatForm::pcm, riff::tag_pcm, static_cast<uint32_t>(h.channels),
                                       static_cast<uint32_t>(h.sample_rate), static_cast<uint32_t>(h.byte_rate),
                                       static_cast<uint32_t>(h.block_align),
                                       static_cast<uint32_t>(h.bits_per_sample)});
    out.id("data");
    out.u32(h.data_size);
}

Status read_linear_pcm(const char* path, SampleEncoding encoding, int32_t channels, LinearPcmData* out) {
    ClassicFile file(path);
    Status status = file.open(linear_pcm_layout, encoding, channels);
    // Leaving here keeps header_read false, which tells the callers to leave the record empty.
    if (status != Status::ok) return status;
    ByteCursor& in = file.in();
    const ClassicHeader& header = file.header();
    // Held back until the data is read, so that the frames still reach the caller beside a format
    // complaint.
    const Status format_status = file.format_status();
    out->header_read = true;
    out->sample_rate = as_signed32(header.format.sample_rate);
    out->bits_per_sample = as_signed16(header.format.bits_per_sample);

    // The data size is taken as unsigned: a size of 2^31 or more claims more
    // data than a record can hold, and the file decides how much is there.
    // A streaming size claims everything the file holds.
    const uint64_t frame_bytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(sample_bytes(encoding));
    const uint64_t limit = static_cast<uint64_t>(int32_max);
    // A streaming size becomes one more than the limit, so the next line caps it there. Otherwise
    // the division drops a partial frame: 10 bytes of 4-byte frames declare 2.
    const uint64_t declared_frames = header.data_to_end ? limit + 1 : header.data_size / frame_bytes;
    const uint64_t wanted_frames = declared_frames < limit ? declared_frames : limit;

    status = read_data(in, wanted_frames * frame_bytes, &out->bytes);
    out->frames = static_cast<int32_t>(out->bytes.size / frame_bytes);
    if (header.data_to_end && status == Status::data_truncated) {
        status = Status::ok;  // the end of the file is the end of the data
    } else if (header.data_to_end && status == Status::ok) {
        // The limit was reached exactly, so one more byte is tried: if it arrives, the file holds
        // more than the count can express.
        unsigned char more;
        status = in.read(&more, 1) == 1 ? Status::too_large : Status::ok;
    } else if (status == Status::ok && declared_frames > wanted_frames) {
        // All the wanted frames arrived but the header claims more, as with 3000000000 bytes of
        // mono 8-bit data, of which 2147483647 are kept.
        status = Status::too_large;
    }
    if (status == Status::ok) status = format_status;
    return status;
}

Status read_linear_pcm_mono(MonoSignal* signal, const char* path, SampleEncoding encoding) {
    if (!signal) return Status::invalid_signal;
    clear_record(signal);
    LinearPcmData data;
    const Status status = read_linear_pcm(path, encoding, 1, &data);
    // Other errors fall through: the record is filled with the frames that were read, and the
    // status goes back with it.
    if (!data.header_read || status == Status::out_of_memory) return status;
    double* samples = allocate_samples(data.frames);
    if (!samples) return Status::out_of_memory;
    decode_samples(encoding, data.bytes.data, static_cast<std::size_t>(data.frames), samples);
    *signal = MonoSignal{data.sample_rate, data.bits_per_sample, data.frames, samples};
    return status;
}

Status read_linear_pcm_stereo(StereoSignal* signal, const char* path, SampleEncoding encoding) {
    if (!signal) return Status::invalid_signal;
    clear_record(signal);
    LinearPcmData data;
    const Status status = read_linear_pcm(path, encoding, 2, &data);
    if (!data.header_read || status == Status::out_of_memory) return status;
    double* left = allocate_samples(data.frames);
    // Requested only once `left` exists, so at the failure exit `right` is null and freeing `left`
    // is enough.
    double* right = left ? allocate_samples(data.frames) : nullptr;
    if (!left || !right) {
        std::free(left);
        return Status::out_of_memory;
    }
    const int32_t width = sample_bytes(encoding);
    const unsigned char* p = data.bytes.data;
    for (int32_t i = 0; i < data.frames; ++i, p += 2 * width) {
        decode_samples(encoding, p, 1, &left[i]);
        decode_samples(encoding, p + width, 1, &right[i]);
    }
    *signal = StereoSignal{data.sample_rate, data.bits_per_sample, data.frames, left, right};
    return status;
}

Status write_linear_pcm_mono(const MonoSignal* signal, const char* path, SampleEncoding encoding) {
    if (!signal) return Status::invalid_signal;
    const int32_t width = sample_bytes(encoding);
    Status status = check_record(signal->sample_count, signal->samples);
    LinearPcmHeader header{};
    if (status == Status::ok) {
        status = plan_linear_pcm(signal->sample_rate, signal->bits_per_sample, signal->sample_count, 1,
                                 width, &header);
    }
    if (status != Status::ok) return status;
    FileWriter out(path);
    if (out.open_status() != Status::ok) return out.open_status();
    put_linear_pcm_header(out, header);
    put_samples(out, encoding, signal->samples, signal->sample_count);
    // With 2-byte samples the size is even. Three 1-byte samples give 3 data bytes and a pad, 48
    // bytes in all.
    if (header.data_size % 2 != 0) out.u8(0);
    return out.finish();
}

Status write_linear_pcm_stereo(const StereoSignal* signal, const char* path, SampleEncoding encoding) {
    if (!signal) return Status::invalid_signal;
    const int32_t width = sample_bytes(encoding);
    Status status = check_record(signal->sample_count, signal->left, signal->right, true);
    LinearPcmHeader header{};
    if (status == Status::ok) {
        status = plan_linear_pcm(signal->sample_rate, signal->bits_per_sample, signal->sample_count, 2,
                                 width, &header);
    }
    if (status != Status::ok) return status;
    FileWriter out(path);
    if (out.open_status() != Status::ok) return out.open_status();
    put_linear_pcm_header(out, header);
    // Room for 1024 interleaved frames, which put_samples sees as 2 * n plain samples.
    double frames[2048];
    for (int32_t done = 0; done < signal->sample_count; done += 1024) {
        const int32_t n = signal->sample_count - done < 1024 ? signal->sample_count - done : 1024;
        for (int32_t i = 0; i < n; ++i) {
            frames[2 * i] = signal->left[done + i];
            frames[2 * i + 1] = signal->right[done + i];
        }
        put_samples(out, encoding, frames, 2 * n);
    }
    // No pad is needed, as two channels make the data size even.
    return out.finish();
}

}  // namespace sigkit::internal
