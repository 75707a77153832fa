#include "sigkit/wav/internal/stream_reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sigkit/wav/internal/metadata_chunks.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/wav/internal/w64_chunks.hpp"
#include "sigkit/core/internal/fields.hpp"

namespace sigkit::internal {

namespace {

/// The frames that `bytes` bytes of data hold, at most INT64_MAX (a 64-bit
/// size from a Wave64 header on a pipe can count more).
int64_t frames_in(uint64_t bytes, uint32_t frame_bytes, const AdpcmBlocks& blocks, bool adpcm) {
    constexpr uint64_t most = static_cast<uint64_t>(INT64_MAX);
    if (!adpcm) {
        const uint64_t frames = bytes / frame_bytes;
        return static_cast<int64_t>(frames > most ? most : frames);
    }
    const uint64_t whole = bytes / static_cast<uint64_t>(blocks.block_align);
    const uint64_t rest = bytes % static_cast<uint64_t>(blocks.block_align);
    const auto per_block = static_cast<uint64_t>(blocks.frames_per_block);
    const auto in_rest = static_cast<uint64_t>(adpcm_frames_in(blocks, static_cast<std::size_t>(rest)));
    if (whole > (most - in_rest) / per_block) return INT64_MAX;
    return static_cast<int64_t>(whole * per_block + in_rest);
}

/// Raw bytes read in one pass of a per-sample encoding.
constexpr std::size_t pass_bytes = std::size_t{1} << 16;

}  // namespace

StreamReader::StreamReader(std::FILE* file, bool owns) : file_(file), owns_(owns), source_(file) {}

StreamReader::StreamReader(ByteReader& input) : file_(nullptr), owns_(false), source_(input) {}

StreamReader::~StreamReader() {
    std::free(block_samples_);
    std::free(block_bytes_);
    std::free(buffer_);
    if (file_ && owns_) {
        const int saved = errno;
        std::fclose(file_);
        errno = saved;
    }
}

Status StreamReader::open() {
    info_ = WavInfo{};
    MetadataCollector collector;
    const Status walked = walk_wave(source_, &layout_, true, collect_metadata_ ? &collector : nullptr);
    info_.container = layout_.container;
    info_.chunk_count = layout_.chunk_count;
    std::memcpy(info_.chunks, layout_.chunks, sizeof info_.chunks);
    const FormatChunk& f = layout_.format;
    if (layout_.format_valid) {
        info_.format_tag = f.format_tag;
        info_.sub_format_tag = f.sub_format_tag;
        info_.channel_count = f.channels;
        info_.channel_mask = f.channel_mask;
        info_.sample_rate = as_signed32(f.sample_rate);
        info_.bits_per_sample = f.bits_per_sample;
        info_.valid_bits = f.format_tag == riff::tag_extensible ? f.valid_bits : f.bits_per_sample;
        info_.block_align = f.block_align;
        info_.encoding = encoding_of(f);
    }
    if (walked != Status::ok) {
        if (walked == Status::read_failed) errno = source_.saved_errno();
        return walked;
    }
    if (collect_metadata_) {
        if (const Status kept = collector.finish(&metadata_); kept != Status::ok) return kept;
    }
    int32_t per_block = 1;
    const Status decodable = check_decodable(f, info_.encoding, &per_block);
    if (decodable != Status::ok) return decodable;
    encoding_ = info_.encoding;
    channels_ = f.channels;
    info_.samples_per_block = 1;
    const EncodingDescriptor* described = describe(encoding_);
    const bool adpcm = described && described->blocks;
    if (adpcm) {
        blocks_ = AdpcmBlocks{described->blocks, channels_, f.block_align, per_block, f.coef_count, f.coefs};
        info_.samples_per_block = per_block;
    } else if (encoding_ != SampleEncoding::unsupported) {
        frame_bytes_ = static_cast<uint32_t>(channels_) * static_cast<uint32_t>(described->sample_bytes);
    }

    // How much data there is: the declared size, or the rest of the file
    // for a streaming size; on a regular file no more than it holds.
    const uint64_t offset = layout_.data_offset;
    const uint64_t available = source_.seekable() ? (source_.size() > offset ? source_.size() - offset : 0) : 0;
    info_.data_offset = static_cast<int64_t>(offset);
    info_.length_unknown = layout_.data_to_end;
    if (layout_.data_to_end) {
        // On a pipe, sox's mark still bounds the data (an end before it is
        // no short file).
        limited_ = source_.seekable() || layout_.data_pipe_mark;
        data_limit_ = source_.seekable() ? available : layout_.data_size;
    } else {
        limited_ = true;
        data_limit_ = layout_.data_size;
        if (source_.seekable() && data_limit_ > available) {
            info_.truncated = true;
            data_limit_ = available;
        }
    }
    const bool length_known = limited_ && (source_.seekable() || !layout_.data_to_end);
    if (encoding_ == SampleEncoding::unsupported) {
        info_.frame_count = length_known ? 0 : -1;
        info_.data_size = length_known ? static_cast<int64_t>(data_limit_) : -1;
        return Status::ok;
    }
    if (length_known) {
        info_.frame_count = frames_in(data_limit_, frame_bytes_, blocks_, adpcm);
        info_.data_size = static_cast<int64_t>(data_limit_ > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : data_limit_);
    } else {
        info_.frame_count = -1;
        info_.data_size = -1;
    }
    if (adpcm) {
        block_bytes_ = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(blocks_.block_align)));
        block_samples_ = static_cast<double*>(std::malloc(static_cast<std::size_t>(blocks_.frames_per_block) *
                                                          static_cast<std::size_t>(channels_) * sizeof(double)));
        if (!block_bytes_ || !block_samples_) return Status::out_of_memory;
    } else {
        buffer_bytes_ = frame_bytes_ > pass_bytes ? frame_bytes_ : pass_bytes;
        buffer_ = static_cast<unsigned char*>(std::malloc(buffer_bytes_));
        if (!buffer_) return Status::out_of_memory;
    }
    opened_ = true;
    return Status::ok;
}

Status StreamReader::short_read_status() const {
    if (source_.failed()) {
        errno = source_.saved_errno();
        return Status::read_failed;
    }
    // The end of the stream is the end of data that run to the end; before
    // the declared end, the file is short.
    return limited_ && !layout_.data_to_end ? Status::data_truncated : Status::ok;
}

Status StreamReader::read(double* out, int64_t frames, int64_t* read) {
    *read = 0;
    if (!opened_) return encoding_ == SampleEncoding::unsupported ? Status::unsupported_encoding
                                                                 : Status::invalid_argument;
    if (frames <= 0) return Status::ok;
    // An ADPCM block loaded last may still hold frames to hand out.
    if (at_end_ && block_next_ == block_frames_) return ended_;
    return (blocks_.codec != nullptr) ? read_blocks(out, frames, read) : read_samples(out, frames, read);
}

Status StreamReader::read_samples(double* out, int64_t frames, int64_t* read) {
    const uint64_t per_pass = buffer_bytes_ / frame_bytes_;
    while (*read < frames) {
        uint64_t want = static_cast<uint64_t>(frames - *read);
        if (want > per_pass) want = per_pass;
        if (limited_) {
            const uint64_t left = (data_limit_ - consumed_) / frame_bytes_;
            if (left == 0) {
                // The declared data are done; on a file shorter than its
                // header said, that is a short file.
                at_end_ = true;
                ended_ = info_.truncated ? Status::data_truncated : Status::ok;
                return ended_;
            }
            if (want > left) want = left;
        }
        const std::size_t asked = static_cast<std::size_t>(want * frame_bytes_);
        const std::size_t got = source_.read(buffer_, asked);
        const uint64_t whole = got / frame_bytes_;
        decode_samples(encoding_, buffer_, static_cast<std::size_t>(whole) * static_cast<std::size_t>(channels_),
                       out + static_cast<std::size_t>(*read) * static_cast<std::size_t>(channels_));
        consumed_ += got;
        *read += static_cast<int64_t>(whole);
        position_ += static_cast<int64_t>(whole);
        if (got < asked) {
            at_end_ = true;
            ended_ = short_read_status();
            return ended_;
        }
    }
    return truncated_end();
}

Status StreamReader::truncated_end() {
    // After the last complete frame of a file shorter than its header says,
    // the read that handed it out says so.
    if (!limited_ || !info_.truncated) return Status::ok;
    const uint64_t rest = data_limit_ - consumed_;
    const bool more = (blocks_.codec != nullptr) ? block_next_ < block_frames_ || frames_in(rest, 0, blocks_, true) > 0
                                          : rest >= frame_bytes_;
    if (more) return Status::ok;
    at_end_ = true;
    ended_ = Status::data_truncated;
    return ended_;
}

Status StreamReader::load_block() {
    std::size_t want = static_cast<std::size_t>(blocks_.block_align);
    if (limited_ && data_limit_ - consumed_ < want) want = static_cast<std::size_t>(data_limit_ - consumed_);
    block_frames_ = 0;
    block_next_ = 0;
    if (want == 0) {
        at_end_ = true;
        ended_ = info_.truncated ? Status::data_truncated : Status::ok;
        return ended_;
    }
    const std::size_t got = source_.read(block_bytes_, want);
    consumed_ += got;
    block_frames_ = adpcm_frames_in(blocks_, got);
    blocks_.codec->decode(blocks_, block_bytes_, block_frames_, block_samples_);
    if (got < want) {
        at_end_ = true;
        ended_ = short_read_status();
    } else if (limited_ && consumed_ == data_limit_ && got < static_cast<std::size_t>(blocks_.block_align)) {
        // A last block shorter than the others, as the data size says.
        at_end_ = true;
        ended_ = info_.truncated ? Status::data_truncated : Status::ok;
    }
    return Status::ok;
}

Status StreamReader::read_blocks(double* out, int64_t frames, int64_t* read) {
    const std::size_t ch = static_cast<std::size_t>(channels_);
    while (*read < frames) {
        if (block_next_ == block_frames_) {
            if (at_end_) return ended_;
            load_block();
            if (block_frames_ == 0) {
                at_end_ = true;
                return ended_;
            }
        }
        int64_t take = block_frames_ - block_next_;
        if (take > frames - *read) take = frames - *read;
        std::memcpy(out + static_cast<std::size_t>(*read) * ch, block_samples_ + static_cast<std::size_t>(block_next_) * ch,
                    static_cast<std::size_t>(take) * ch * sizeof(double));
        block_next_ += static_cast<int32_t>(take);
        *read += take;
        position_ += take;
    }
    if (at_end_ && block_next_ == block_frames_) return ended_;
    return truncated_end();
}

Status StreamReader::seek(int64_t frame) {
    if (!source_.seekable()) return Status::not_seekable;
    if (!opened_) return encoding_ == SampleEncoding::unsupported ? Status::unsupported_encoding
                                                                 : Status::invalid_argument;
    if (frame < 0 || frame > info_.frame_count) return Status::invalid_argument;
    at_end_ = false;
    ended_ = Status::ok;
    block_frames_ = block_next_ = 0;
    uint64_t byte;
    int32_t skip = 0;
    if ((blocks_.codec != nullptr) && frame == info_.frame_count) {
        // The end: where a last block is shorter than the others, the block
        // the end falls in starts past the data, and nothing is loaded.
        consumed_ = data_limit_;
        position_ = frame;
        at_end_ = true;
        ended_ = info_.truncated ? Status::data_truncated : Status::ok;
        return Status::ok;
    }
    if ((blocks_.codec != nullptr)) {
        const uint64_t block = static_cast<uint64_t>(frame / blocks_.frames_per_block);
        skip = static_cast<int32_t>(frame % blocks_.frames_per_block);
        byte = block * static_cast<uint64_t>(blocks_.block_align);
    } else {
        byte = static_cast<uint64_t>(frame) * frame_bytes_;
    }
    if (!source_.seek(layout_.data_offset + byte)) {
        errno = source_.saved_errno();
        return Status::read_failed;
    }
    consumed_ = byte;
    position_ = frame;
    if (skip > 0) {
        load_block();
        block_next_ = skip < block_frames_ ? skip : block_frames_;
    }
    return Status::ok;
}

}  // namespace sigkit::internal
