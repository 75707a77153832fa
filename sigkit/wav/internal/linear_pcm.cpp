#include "sigkit/wav/internal/linear_pcm.hpp"

#include <cstdint>
#include <limits>

namespace sigkit::internal {

namespace {
constexpr int64_t int32_max = std::numeric_limits<int32_t>::max();
constexpr int64_t int32_min = std::numeric_limits<int32_t>::min();
}  // namespace

WavStatus plan_linear_pcm(int32_t sample_rate, int32_t bits_per_sample, int32_t count,
                          int32_t channels, int32_t width, LinearPcmHeader* header) {
    const int64_t data_size = static_cast<int64_t>(count) * channels * width;
    const int64_t byte_rate = (static_cast<int64_t>(sample_rate) * bits_per_sample) / 8 * channels;
    if (36 + data_size > int32_max || byte_rate > int32_max || byte_rate < int32_min) {
        return WavStatus::too_large;
    }
    header->sample_rate = sample_rate;
    header->bits_per_sample = bits_per_sample;
    header->channels = channels;
    header->data_size = static_cast<uint32_t>(data_size);
    header->byte_rate = static_cast<int32_t>(byte_rate);
    header->block_align = (bits_per_sample / 8) * channels;
    return WavStatus::ok;
}

void put_linear_pcm_header(FileWriter& out, const LinearPcmHeader& h) {
    out.id("RIFF");
    out.u32(36 + h.data_size);
    out.id("WAVE");
    out.id("fmt ");
    out.u32(16);
    out.u16(1);  // WAVE_FORMAT_PCM
    out.u16(static_cast<uint32_t>(h.channels));
    out.s32(h.sample_rate);
    out.s32(h.byte_rate);
    out.u16(static_cast<uint32_t>(h.block_align));      // low 16 bits
    out.u16(static_cast<uint32_t>(h.bits_per_sample));  // low 16 bits
    out.id("data");
    out.u32(h.data_size);
}

WavStatus read_linear_pcm(const char* path, int32_t channels, int32_t width, LinearPcmData* out) {
    FileReader in(path);
    if (in.open_status() != WavStatus::ok) return WavStatus::open_failed;

    unsigned char h[linear_pcm_header_size];
    const WavStatus header_status = in.read_header(h, sizeof h);
    if (header_status != WavStatus::ok) return header_status;
    if (!has_id(h + 0, "RIFF") || !has_id(h + 8, "WAVE") || !has_id(h + 12, "fmt ") ||
        !has_id(h + 36, "data")) {
        return WavStatus::unexpected_layout;
    }
    out->header_read = true;
    out->sample_rate = as_signed32(le32(h + 24));
    out->bits_per_sample = as_signed16(le16(h + 34));

    // The data size is taken as unsigned: a size of 2^31 or more claims more
    // data than a record can hold, and the file decides how much is there.
    const uint64_t frame_bytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(width);
    const uint64_t declared_frames = le32(h + 40) / frame_bytes;
    const uint64_t wanted_frames = declared_frames < static_cast<uint64_t>(int32_max)
                                       ? declared_frames
                                       : static_cast<uint64_t>(int32_max);

    WavStatus status = in.read_data(wanted_frames * frame_bytes, &out->bytes);
    out->frames = static_cast<int32_t>(out->bytes.size / frame_bytes);
    if (status == WavStatus::ok && declared_frames > wanted_frames) status = WavStatus::too_large;
    return status;
}

}  // namespace sigkit::internal
