// Ogg Vorbis input with libvorbisfile, on the input the reader was given.
// The granule positions trim the stream's first and last packets, so the
// frames are the encoder's input. In an Ogg file of several logical
// streams the first Vorbis stream is read; a chained file (streams one
// after another) is read link after link while each has the first link's
// channels and rate, and the first link that differs ends the reading with
// format_mismatch (its frames are not in frame_count).
//
// libvorbisfile reads through OggGate (ogg_page_check.hpp): every page is
// checked (whole, CRC, sequence within its stream) before the decoder sees
// it, and the decoder is shown the file only up to the first page that
// fails, so every frame handed out is the file's. A file whose pages fail
// or stop gives the frames before that point, then data_corrupt (a good
// page follows the failure) or data_truncated (the pages stop: cut short,
// or without the stream's last page); a failure among a later link's
// headers leaves the links before it whole. A file of headers only (an
// empty input encoded) is 0 frames and ok. Inside a link, a hole
// libvorbisfile reports is data_corrupt.

#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "sigkit/audio/internal/decoder_backend.hpp"
#include "sigkit/audio/internal/ogg_page_check.hpp"

namespace sigkit::internal {

namespace {

class VorbisReadBackend final : public DecoderBackend {
public:
    using DecoderBackend::DecoderBackend;
    ~VorbisReadBackend() override {
        if (opened_) ov_clear(&vorbis_);
    }

    Status open();
    Status read(double* frames, int64_t frame_count, int64_t* frames_read) override;
    Status seek(int64_t frame) override;

private:
    static size_t on_read(void* buffer, size_t size, size_t count, void* self);
    static int on_seek(void* self, ogg_int64_t offset, int whence);
    static long on_tell(void* self);

    /// Opens libvorbisfile on the file, measuring it when `seekable`.
    Status open_as(bool seekable);
    /// The status a libvorbisfile failure `result` stands for.
    Status failure(long result) const;

    /// A failed status of the reading: the page checker's verdict where it
    /// has one (the decoder's failure, or its early end, follows from it).
    Status ending(Status failure) const {
        return gate_.verdict() != Status::ok ? gate_.verdict() : failure;
    }

    OggGate gate_;  ///< what libvorbisfile reads through
    OggVorbis_File vorbis_{};
    bool opened_ = false;
    long rate_ = 0;
    int link_ = 0;       ///< the link of the last frames read
    bool hole_ = false;  ///< libvorbisfile reported a hole since
};

size_t VorbisReadBackend::on_read(void* buffer, size_t size, size_t count, void* self) {
    if (size == 0 || count > SIZE_MAX / size) return 0;
    const int64_t got = static_cast<VorbisReadBackend*>(self)->gate_.read(buffer, size * count);
    if (got <= 0) {
        // libvorbisfile tells the end from a read error by errno.
        if (got == 0) errno = 0;
        return 0;
    }
    return static_cast<size_t>(got) / size;
}

int VorbisReadBackend::on_seek(void* self, ogg_int64_t offset, int whence) {
    return static_cast<VorbisReadBackend*>(self)->gate_.seek(offset, whence) >= 0 ? 0 : -1;
}

long VorbisReadBackend::on_tell(void* self) {
    return static_cast<long>(static_cast<VorbisReadBackend*>(self)->gate_.position());
}

Status VorbisReadBackend::failure(long result) const {
    return decoder_failure(result == OV_EREAD, result == OV_EFAULT);
}

Status VorbisReadBackend::open_as(bool seekable) {
    gate_.restart();
    ov_callbacks callbacks{};
    callbacks.read_func = on_read;
    callbacks.seek_func = seekable ? on_seek : nullptr;
    callbacks.tell_func = seekable ? on_tell : nullptr;
    callbacks.close_func = nullptr;
    const int opened = ov_open_callbacks(this, &vorbis_, nullptr, 0, callbacks);
    if (opened != 0) {
        if (opened == OV_EREAD || source_->error() != 0) return failure(OV_EREAD);
        if (opened == OV_EFAULT) return Status::out_of_memory;
        // Headers cut short read as headers that are not the codec's; a
        // header page that failed its check is a damaged header.
        const bool cut = gate_.ended() && gate_.verdict() != Status::data_corrupt;
        return cut ? Status::header_truncated : Status::invalid_header;
    }
    opened_ = true;
    const vorbis_info* first = ov_info(&vorbis_, 0);
    if (first == nullptr || first->channels < 1 || first->rate < 1 || first->rate > INT32_MAX) {
        return Status::invalid_header;
    }
    channels_ = first->channels;
    rate_ = first->rate;
    total_ = -1;
    more_links_ = false;
    if (!ov_seekable(&vorbis_)) return Status::ok;
    // The links that share the first one's layout.
    total_ = 0;
    const long links = ov_streams(&vorbis_);
    for (long link = 0; link < links; ++link) {
        const vorbis_info* each = ov_info(&vorbis_, static_cast<int>(link));
        if (each == nullptr || each->channels != channels_ || each->rate != rate_) {
            more_links_ = true;
            break;
        }
        const ogg_int64_t frames = ov_pcm_total(&vorbis_, static_cast<int>(link));
        if (frames < 0) return Status::data_truncated;
        total_ += frames;
    }
    // libvorbisfile leaves a chained file at its last link after measuring
    // the links: back to the first frame.
    if (links > 1 && ov_pcm_seek(&vorbis_, 0) != 0) return Status::data_truncated;
    return Status::ok;
}

Status VorbisReadBackend::open() {
    info.format = AudioFormat::ogg_vorbis;
    info.encoding = SampleEncoding::float32;
    if (const Status walked = gate_.open(source_.get()); walked != Status::ok) return walked;
    const Status status = open_ogg([this](bool seekable) { return open_as(seekable); },
                                   [this] {
                                       if (opened_) ov_clear(&vorbis_);
                                       opened_ = false;
                                   });
    if (status != Status::ok) return status;
    // A seekable file was walked whole: it ends short when its pages fail
    // or stop before its end (the walk's verdict stands for the look at
    // its last page), and it is read as far as they are good.
    if (source_->seekable()) short_of_header_ = gate_.verdict() != Status::ok;
    // The first link's comments.
    if (const vorbis_comment* comments = ov_comment(&vorbis_, 0); comments != nullptr) {
        if (const Status kept = keep_comments(comments->user_comments, comments->comment_lengths, comments->comments);
            kept != Status::ok) {
            return kept;
        }
    }
    describe(static_cast<int32_t>(rate_));
    return Status::ok;
}

Status VorbisReadBackend::read(double* frames, int64_t frame_count, int64_t* frames_read) {
    *frames_read = 0;
    if (failed_ != Status::ok) return sticky();
    const int64_t asked = frame_count;
    if (total_ >= 0) frame_count = std::min(frame_count, total_ - position_);
    int64_t got = 0;
    const int32_t channels = channels_;
    while (got < frame_count) {
        float** planes = nullptr;
        int link = 0;
        const int want = static_cast<int>(std::min<int64_t>(frame_count - got, 1 << 20));
        const long n = ov_read_float(&vorbis_, &planes, want, &link);
        if (n == 0) break;
        if (n == OV_HOLE) {
            // Read as a stream, libvorbisfile reports the step from one
            // link to the next as a hole: only a hole within a link is
            // data lost.
            hole_ = true;
            continue;
        }
        if (n < 0) {
            failed_ = failure(n);
            if (failed_ == Status::data_corrupt) failed_ = ending(failed_);
            break;
        }
        if (hole_ && link == link_) {
            failed_ = ending(Status::data_corrupt);
            break;
        }
        hole_ = false;
        link_ = link;
        const vorbis_info* now = ov_info(&vorbis_, link);
        if (now == nullptr || now->channels != channels || now->rate != rate_) {
            failed_ = Status::format_mismatch;
            break;
        }
        double* to = frames + got * channels;
        for (int32_t c = 0; c < channels; ++c) {
            const float* from = planes[c];
            for (long i = 0; i < n; ++i) to[i * channels + c] = static_cast<double>(from[i]);
        }
        got += n;
        position_ += n;
    }
    *frames_read = got;
    // libvorbisfile ends a read at a read error as at the end of the input.
    if (failed_ == Status::ok && got < frame_count && source_->error() != 0) failed_ = source_failure(*source_);
    if (failed_ == Status::ok && got < frame_count &&
        ((total_ >= 0 && position_ < total_) || cut_short_ || gate_.verdict() != Status::ok)) {
        failed_ = ending(Status::data_truncated);
    }
    // Links of another layout follow: never a silent end.
    if (failed_ == Status::ok && got < asked && position_ == total_ && (more_links_ || short_of_header_)) {
        failed_ = more_links_ ? Status::format_mismatch : ending(Status::data_truncated);
    }
    return sticky();
}

Status VorbisReadBackend::seek(int64_t frame) {
    if (const Status checked = seek_start(frame, total_ >= 0); checked != Status::ok) return checked;
    hole_ = false;
    if (frame == total_) {
        // The end is nothing more to read (libvorbisfile fails a seek in a
        // file of 0 frames).
        position_ = frame;
        return Status::ok;
    }
    const int sought = ov_pcm_seek(&vorbis_, static_cast<ogg_int64_t>(frame));
    if (sought != 0) {
        failed_ = failure(sought);
        return failed_;
    }
    position_ = frame;
    link_ = vorbis_.current_link;
    return Status::ok;
}

}  // namespace

Status open_vorbis_reader(std::unique_ptr<AudioReadBackend>* backend,
                          SourcePtr source, const AudioReadOptions& /*options*/) {
    return make_backend<VorbisReadBackend>(backend, std::move(source));
}

}  // namespace sigkit::internal
