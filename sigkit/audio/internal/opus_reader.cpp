// Ogg Opus input with libopusfile, on the input the reader was given.
// Opus decodes at 48 kHz whatever rate the encoder was given (the header's
// "input rate" is only a note), so every Opus file reads at 48000 frames a
// second; the header's pre-skip and output gain and the last page's
// granule position are applied, so the frames are the encoder's input
// (at 48 kHz). Several logical streams and chained files as for Vorbis:
// the first Opus stream of each link, links read while they keep the first
// one's channel count, format_mismatch at the first that does not.
//
// The pages are checked as for Vorbis (vorbis_reader.cpp, OggGate): the
// frames before the first page that fails, then data_corrupt or
// data_truncated. A file of headers only, which libopusfile does not open,
// opens with the first header's channel count and 0 frames.

#include <opusfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "sigkit/audio/internal/decoder_backend.hpp"
#include "sigkit/audio/internal/ogg_page_check.hpp"

namespace sigkit::internal {

namespace {

/// Opus decodes at this rate, always.
constexpr int32_t opus_rate = 48000;

/// Frames decoded per call: 120 ms, the longest Opus packet.
constexpr int32_t opus_block_frames = 5760;

/// block_ points into buffer_: one packet's decoded frames, interleaved.
class OpusReadBackend final : public BlockDecoderBackend<float> {
public:
    using BlockDecoderBackend::BlockDecoderBackend;
    ~OpusReadBackend() override {
        if (opus_ != nullptr) op_free(opus_);
    }

    Status open();
    Status read(double* frames, int64_t frame_count, int64_t* frames_read) override;
    Status seek(int64_t frame) override;

private:
    static int on_read(void* self, unsigned char* buffer, int bytes);
    static int on_seek(void* self, opus_int64 offset, int whence);
    static opus_int64 on_tell(void* self);

    Status failure(int result) const;
    bool decode_next() override;
    /// Opens libopusfile on the input, measuring it when `seekable`.
    Status open_as(bool seekable);
    /// After libopusfile refused the file with `failed`: whether the file is
    /// an Opus file of headers only as far as its pages are good
    /// (libopusfile opens none without an audio page), then open with 0
    /// frames and no decoder; the reading ends with the walk's verdict.
    bool open_empty(Status failed);

    /// A failed status of the reading: the page checker's verdict where it
    /// has one (the decoder's failure, or its early end, follows from it).
    Status ending(Status failure) const {
        return gate_.verdict() != Status::ok ? gate_.verdict() : failure;
    }

    OggGate gate_;  ///< what libopusfile reads through
    OggOpusFile* opus_ = nullptr;
    std::vector<float> buffer_;  ///< room for the longest packet
};

int OpusReadBackend::on_read(void* self, unsigned char* buffer, int bytes) {
    if (bytes <= 0) return 0;
    return static_cast<int>(static_cast<OpusReadBackend*>(self)->gate_.read(buffer, static_cast<std::size_t>(bytes)));
}

int OpusReadBackend::on_seek(void* self, opus_int64 offset, int whence) {
    return static_cast<OpusReadBackend*>(self)->gate_.seek(offset, whence) >= 0 ? 0 : -1;
}

opus_int64 OpusReadBackend::on_tell(void* self) {
    return static_cast<opus_int64>(static_cast<OpusReadBackend*>(self)->gate_.position());
}

Status OpusReadBackend::failure(int result) const {
    return decoder_failure(result == OP_EREAD, result == OP_EFAULT);
}

Status OpusReadBackend::open() {
    info.format = AudioFormat::opus;
    info.encoding = SampleEncoding::float32;
    if (const Status walked = gate_.open(source_.get()); walked != Status::ok) return walked;
    const Status status = open_ogg([this](bool seekable) { return open_as(seekable); },
                                   [this] {
                                       op_free(opus_);
                                       opus_ = nullptr;
                                   });
    if (status != Status::ok && !open_empty(status)) return status;
    // A seekable file was walked whole: it ends short when its pages fail
    // or stop before its end (the walk's verdict stands for the look at
    // its last page), and it is read as far as they are good.
    if (source_->seekable()) short_of_header_ = gate_.verdict() != Status::ok;
    // The first link's comments.
    if (const OpusTags* tags = opus_ != nullptr ? op_tags(opus_, 0) : nullptr; tags != nullptr) {
        if (const Status kept = keep_comments(tags->user_comments, tags->comment_lengths, tags->comments);
            kept != Status::ok) {
            return kept;
        }
    }
    try {
        buffer_.resize(static_cast<std::size_t>(opus_block_frames) * static_cast<std::size_t>(channels_));
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
    describe(opus_rate);
    return Status::ok;
}

bool OpusReadBackend::open_empty(Status failed) {
    if (failed == Status::read_failed || failed == Status::out_of_memory || !gate_.headers_only()) return false;
    // The identification header: "OpusHead", its version, the channel count.
    const std::vector<unsigned char>& head = gate_.first_packet();
    if (head.size() < 19 || std::memcmp(head.data(), "OpusHead", 8) != 0 || (head[8] & 0xf0) != 0 || head[9] < 1) {
        return false;
    }
    channels_ = head[9];
    total_ = source_->seekable() ? 0 : -1;
    more_links_ = cut_short_ = false;
    return true;
}

Status OpusReadBackend::open_as(bool seekable) {
    gate_.restart();
    OpusFileCallbacks callbacks{};
    callbacks.read = on_read;
    callbacks.seek = seekable ? on_seek : nullptr;
    callbacks.tell = seekable ? on_tell : nullptr;
    callbacks.close = nullptr;
    int error = 0;
    opus_ = op_open_callbacks(this, &callbacks, nullptr, 0, &error);
    if (opus_ == nullptr) {
        if (error == OP_EREAD || source_->error() != 0) return failure(OP_EREAD);
        if (error == OP_EFAULT) return Status::out_of_memory;
        // Headers cut short read as headers that are not the codec's; a
        // header page that failed its check is a damaged header.
        const bool cut = gate_.ended() && gate_.verdict() != Status::data_corrupt;
        return cut ? Status::header_truncated : Status::invalid_header;
    }
    const OpusHead* head = op_head(opus_, 0);
    if (head == nullptr || head->channel_count < 1) return Status::invalid_header;
    channels_ = head->channel_count;
    if (!op_seekable(opus_)) return Status::ok;
    total_ = 0;
    const int links = op_link_count(opus_);
    for (int link = 0; link < links; ++link) {
        const OpusHead* each = op_head(opus_, link);
        if (each == nullptr || each->channel_count != channels_) {
            more_links_ = true;
            break;
        }
        const ogg_int64_t frames = op_pcm_total(opus_, link);
        if (frames < 0) return Status::data_truncated;
        total_ += frames;
    }
    return Status::ok;
}

bool OpusReadBackend::decode_next() {
    block_frames_ = 0;
    block_at_ = 0;
    while (block_frames_ == 0) {
        if (total_ >= 0 && position_ >= total_) return false;
        if (opus_ == nullptr) {
            // Headers only: nothing to decode, and the end is the walk's.
            failed_ = gate_.verdict();
            return false;
        }
        // Room for the longest packet: libopusfile decodes straight into
        // it and keeps nothing back (what it keeps back confuses its seek).
        int link = 0;
        const int n = op_read_float(opus_, buffer_.data(), static_cast<int>(buffer_.size()), &link);
        if (n == 0) {
            if ((total_ >= 0 && position_ < total_) || cut_short_ || gate_.verdict() != Status::ok) {
                failed_ = ending(Status::data_truncated);
            }
            return false;
        }
        if (n < 0) {
            failed_ = failure(n);
            if (failed_ == Status::data_corrupt) failed_ = ending(failed_);
            return false;
        }
        const OpusHead* head = op_head(opus_, link);
        if (head == nullptr || head->channel_count != channels_) {
            failed_ = Status::format_mismatch;
            return false;
        }
        block_ = buffer_.data();
        block_frames_ = n;
    }
    return true;
}

Status OpusReadBackend::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    const Status status = BlockDecoderBackend::read(frames, frame_count, frames_read);
    if (status == Status::data_truncated) failed_ = ending(status);
    return sticky();
}

Status OpusReadBackend::seek(int64_t frame) {
    if (const Status checked = seek_start(frame, total_ >= 0); checked != Status::ok) return checked;
    drop_block();
    if (frame == total_) {
        // libopusfile seeks only to a frame that exists: the end is
        // nothing more to read.
        position_ = frame;
        return Status::ok;
    }
    const int sought = op_pcm_seek(opus_, static_cast<ogg_int64_t>(frame));
    if (sought != 0) {
        failed_ = failure(sought);
        return failed_;
    }
    position_ = frame;
    return Status::ok;
}

}  // namespace

Status open_opus_reader(std::unique_ptr<AudioReadBackend>* backend,
                        SourcePtr source, const AudioReadOptions& /*options*/) {
    return make_backend<OpusReadBackend>(backend, std::move(source));
}

}  // namespace sigkit::internal
