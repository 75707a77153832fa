// MP3 input with libmpg123, on the input the reader was given: one MPEG
// frame decoded at a time to 32-bit floats (exact in a double), with the
// encoder's delay and padding cut where a LAME/Info tag gives them.
//
// The frame count: from the LAME/Info tag when the file has one, its
// delay and padding cut. On a regular file the frame headers are counted
// too: a stream of fewer frames than the tag says gives those frames less
// the delay, then data_truncated. Frames past the tag's count are not
// handed out (from a file or a pipe); a pipe whose stream ends first ends
// with data_truncated. Without a tag: counted by a scan of the frame
// headers on a regular file (nothing trimmed), unknown (-1) on a pipe.
//
// Tags: the text frames of an ID3v2 tag at the first byte, and on a regular
// file the 128-byte ID3v1 tag at the end (libmpg123 finds it there; it is
// never decoded as audio). A pipe's ID3v1 tag comes after the audio, where
// nothing reads it. The ID3v2 tag is read here, and parsed by a handle of
// its own fed only its bytes, once they are all there (on a regular file
// its declared size must fit in the file, on a pipe the bytes must arrive):
// a size in a tag's header never makes anything allocate more than the
// input holds. The decoding handles skip every ID3v2 tag (also one in the
// middle of the stream) without reading it.
//
// Seeks: to frame 0 by a new decoder from the first byte (the first read's
// samples to the bit); elsewhere by libmpg123's seek, which decodes from a
// few MPEG frames before the target (within a float ulp or two). Where that
// seek leaves the decoder with nothing to give (a target inside the first
// MPEG frames of damaged bytes it cannot decode from), a new decoder from
// the first byte decodes up to the target instead; a target past the
// stream's end is then invalid_argument. A seek whose file seek fails is
// read_failed.

#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "sigkit/audio/internal/decoder_backend.hpp"
#include "sigkit/audio/internal/tags.hpp"

namespace sigkit::internal {

namespace {

static_assert(sizeof(mpg123_id3v1) == 128, "libmpg123's ID3v1 record is the tag's 128 bytes");

/// The samples libmpg123 cuts, beyond the encoder's delay, where a LAME tag
/// gives the delay: the decoder's own delay (528 + 1).
constexpr int64_t gapless_decoder_delay = 529;

/// block_ is libmpg123's output of the last MPEG frame, valid until its
/// next call.
class Mp3ReadBackend final : public BlockDecoderBackend<float> {
public:
    using BlockDecoderBackend::BlockDecoderBackend;
    ~Mp3ReadBackend() override {
        if (handle_ != nullptr) {
            (void)mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    Status open();
    Status seek(int64_t frame) override;

private:
    static mpg123_ssize_t on_read(void* self, void* buffer, size_t bytes);
    static off_t on_seek(void* self, off_t offset, int whence);

    /// Reads the ID3v2 tag the input starts with, whole, into *tag (left
    /// empty without one, or when its declared size is past the input's
    /// end), the input then at its first byte again: ok, or read_failed,
    /// out_of_memory.
    Status read_id3v2(std::vector<unsigned char>* tag);
    /// Keeps the text frames and comments of the ID3v2 tag `id3v2` (a
    /// handle of its own parses it; libmpg123 gives them as UTF-8), then
    /// the fields of an ID3v1 tag that the ID3v2 tag does not give: ok or
    /// out_of_memory.
    Status read_tags(const std::vector<unsigned char>& id3v2);
    /// The MPEG frames of the stream, counted from its headers by a handle
    /// of its own (-1 when that fails), the input left where it stood: ok,
    /// or read_failed, out_of_memory.
    Status count_frames(off_t* frames);
    /// A new libmpg123 handle on the input from where it stands, its output
    /// the stream's first format (*channels and rate_ set): ok, or
    /// open's statuses.
    Status start_decoder(int* channels);
    /// The status of a libmpg123 call that gave `result` (not MPG123_OK).
    Status failure(int result);
    /// A new decoder from the first byte, as open made it, at frame 0 (the
    /// channels and rate must be open's): ok, or a failure that also sticks.
    Status restart();
    /// Decodes from position_ up to `frame`, handing nothing out: ok, or
    /// the failure reading ended with (invalid_argument when the stream
    /// ends first).
    Status decode_to(int64_t frame);
    bool decode_next() override;

    mpg123_handle* handle_ = nullptr;
    long rate_ = 0;
    bool tagged_ = false;  ///< a LAME/Info tag gave the delay and padding
};

mpg123_ssize_t Mp3ReadBackend::on_read(void* self, void* buffer, size_t bytes) {
    return static_cast<mpg123_ssize_t>(static_cast<Mp3ReadBackend*>(self)->source_->callback_read(buffer, bytes));
}

off_t Mp3ReadBackend::on_seek(void* self, off_t offset, int whence) {
    return static_cast<off_t>(static_cast<Mp3ReadBackend*>(self)->source_->callback_seek(offset, whence));
}

Status Mp3ReadBackend::failure(int result) {
    return decoder_failure(false, result == MPG123_ERR && mpg123_errcode(handle_) == MPG123_OUT_OF_MEM);
}

Status Mp3ReadBackend::read_id3v2(std::vector<unsigned char>* tag) {
    tag->clear();
    const bool seekable = source_->seekable();
    try {
        std::vector<unsigned char> bytes(10);
        bytes.resize(source_->read(bytes.data(), bytes.size()));
        std::size_t length = 0;
        if (bytes.size() == 10 && std::memcmp(bytes.data(), "ID3", 3) == 0) {
            bool syncsafe = true;
            for (int i = 6; i < 10; ++i) {
                syncsafe = syncsafe && (bytes[i] & 0x80) == 0;
                length = (length << 7) | bytes[i];
            }
            length = syncsafe ? 10 + length + ((bytes[5] & 0x10) != 0 ? 10 : 0) : 0;
        }
        if (length > 0 && (!seekable || static_cast<int64_t>(length) <= source_->size())) {
            // In steps, so that only bytes that arrive are held.
            while (bytes.size() < length && source_->error() == 0) {
                const std::size_t had = bytes.size();
                const std::size_t step = std::min<std::size_t>(length - had, std::size_t{1} << 16);
                bytes.resize(had + step);
                const std::size_t got = source_->read(bytes.data() + had, step);
                bytes.resize(had + got);
                if (got < step) break;
            }
        }
        if (source_->error() != 0) return source_failure(*source_);
        if (length > 0 && bytes.size() == length) *tag = bytes;
        if (seekable) return source_->seek(0) ? Status::ok : source_failure(*source_);
        source_->put_back(std::move(bytes));
        return Status::ok;
    } catch (const std::bad_alloc&) {
        return Status::out_of_memory;
    }
}

Status Mp3ReadBackend::read_tags(const std::vector<unsigned char>& id3v2) {
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if ((mpg123_meta_check(handle_) & MPG123_ID3) == 0 || mpg123_id3(handle_, &v1, &v2) != MPG123_OK) v1 = nullptr;
    // The ID3v2 tag: a handle fed its bytes alone parses it, then waits for
    // audio that never comes.
    mpg123_handle* parser = nullptr;
    v2 = nullptr;
    if (!id3v2.empty()) {
        int error = MPG123_OK;
        parser = mpg123_new(nullptr, &error);
        if (parser == nullptr) return Status::out_of_memory;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        mpg123_id3v1* unused = nullptr;
        if (mpg123_param(parser, MPG123_FLAGS, MPG123_QUIET, 0) != MPG123_OK || mpg123_open_feed(parser) != MPG123_OK ||
            mpg123_feed(parser, id3v2.data(), id3v2.size()) != MPG123_OK) {
            mpg123_delete(parser);
            return Status::out_of_memory;
        }
        (void)mpg123_getformat(parser, &rate, &channels, &encoding);
        if ((mpg123_meta_check(parser) & MPG123_ID3) == 0 || mpg123_id3(parser, &unused, &v2) != MPG123_OK) {
            v2 = nullptr;
        }
    }
    auto add = [this](const mpg123_text& frame) {
        if (frame.text.p == nullptr || frame.text.fill == 0) return;
        // fill counts the terminating NUL.
        add_id3_text(&metadata_, frame.id, frame.text.p, std::strlen(frame.text.p));
    };
    Status status = Status::ok;
    try {
        if (v2 != nullptr) {
            for (std::size_t i = 0; i < v2->texts; ++i) add(v2->text[i]);
            for (std::size_t i = 0; i < v2->comments; ++i) add(v2->comment_list[i]);
            for (std::size_t i = 0; i < v2->extras; ++i) {
                const mpg123_text& frame = v2->extra[i];
                if (frame.description.p == nullptr || frame.text.p == nullptr) continue;
                add_id3_user_text(&metadata_, frame.description.p, frame.text.p, std::strlen(frame.text.p));
            }
        }
        if (v1 != nullptr) add_id3v1_tags(&metadata_, reinterpret_cast<const unsigned char*>(v1));
    } catch (const std::bad_alloc&) {
        status = Status::out_of_memory;
    }
    if (parser != nullptr) {
        (void)mpg123_close(parser);
        mpg123_delete(parser);
    }
    return status;
}

Status Mp3ReadBackend::count_frames(off_t* frames) {
    *frames = -1;
    const uint64_t at = source_->position();
    int error = MPG123_OK;
    mpg123_handle* counter = mpg123_new(nullptr, &error);
    if (counter == nullptr) return Status::out_of_memory;
    if (mpg123_param(counter, MPG123_FLAGS, MPG123_QUIET | MPG123_NO_FRANKENSTEIN | MPG123_SKIP_ID3V2, 0) == MPG123_OK &&
        mpg123_replace_reader_handle(counter, on_read, on_seek, nullptr) == MPG123_OK && source_->seek(0) &&
        mpg123_open_handle(counter, this) == MPG123_OK && mpg123_scan(counter) == MPG123_OK) {
        *frames = mpg123_framelength(counter);
    }
    (void)mpg123_close(counter);
    mpg123_delete(counter);
    if (source_->error() != 0) return source_failure(*source_);
    // Back where this handle left the input.
    return source_->seek(at) ? Status::ok : source_failure(*source_);
}

Status Mp3ReadBackend::start_decoder(int* channels) {
    const bool seekable = source_->seekable();
    if (handle_ != nullptr) {
        (void)mpg123_close(handle_);
        mpg123_delete(handle_);
    }
    int error = MPG123_OK;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ == nullptr) return error == MPG123_OUT_OF_MEM ? Status::out_of_memory : Status::invalid_header;
    long flags = MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_NO_FRANKENSTEIN | MPG123_SKIP_ID3V2;
    if (!seekable) flags |= MPG123_NO_PEEK_END;
    if (mpg123_param(handle_, MPG123_FLAGS, flags, 0) != MPG123_OK || mpg123_format_none(handle_) != MPG123_OK) {
        return Status::out_of_memory;
    }
    // Float output at every rate, in the stream's own channels.
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) {
        (void)mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    if (mpg123_replace_reader_handle(handle_, on_read, on_seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle_, this) != MPG123_OK) {
        return Status::out_of_memory;
    }
    int encoding = 0;
    const int got = mpg123_getformat(handle_, &rate_, channels, &encoding);
    if (got != MPG123_OK) {
        if (source_->error() != 0) return source_failure(*source_);
        if (got == MPG123_ERR && mpg123_errcode(handle_) == MPG123_OUT_OF_MEM) return Status::out_of_memory;
        // No frame at all: a tag alone, or bytes that only looked like a
        // frame header.
        return got == MPG123_DONE ? Status::header_truncated : Status::invalid_header;
    }
    if (encoding != MPG123_ENC_FLOAT_32 || *channels < 1 || *channels > 2 || rate_ < 1) return Status::invalid_header;
    // Keep this one output format: a later frame of another rate is an
    // error, never a silent change.
    if (mpg123_format_none(handle_) != MPG123_OK ||
        mpg123_format(handle_, rate_, *channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_FLOAT_32) !=
            MPG123_OK) {
        return Status::out_of_memory;
    }
    return Status::ok;
}

Status Mp3ReadBackend::open() {
    const bool seekable = source_->seekable();
    info.format = AudioFormat::mp3;
    info.encoding = SampleEncoding::float32;
    std::vector<unsigned char> id3v2;
    if (const Status read = read_id3v2(&id3v2); read != Status::ok) return read;
    int channels = 0;
    if (const Status started = start_decoder(&channels); started != Status::ok) return started;
    channels_ = channels;
    if (const Status tags = read_tags(id3v2); tags != Status::ok) return tags;

    // A LAME/Info tag gives the encoder's delay and padding with the
    // frame count: then mpg123_length is the original's length.
    long delay = -1;
    double unused = 0.0;
    const bool tagged = mpg123_getstate(handle_, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
    tagged_ = tagged;
    if (!tagged && seekable) {
        const int scanned = mpg123_scan(handle_);
        if (scanned != MPG123_OK) return failure(scanned);
    }
    if (tagged || seekable) {
        const off_t length = mpg123_length(handle_);
        total_ = length >= 0 ? static_cast<int64_t>(length) : -1;
    }
    if (tagged && seekable && total_ >= 0) {
        // The tag's frame count against the frame headers, counted by a
        // second handle (a scan on this one would drop the tag's delay and
        // padding). A stream of fewer frames than the tag says holds its
        // frames less the delay (its end is not where the padding is), and
        // ends with data_truncated, as a file cut short.
        const off_t stated = mpg123_framelength(handle_);
        off_t counted = -1;
        if (const Status status = count_frames(&counted); status != Status::ok) return status;
        if (counted >= 0 && counted < stated) {
            const int64_t held = static_cast<int64_t>(counted) * mpg123_spf(handle_) - (delay + gapless_decoder_delay);
            total_ = std::max<int64_t>(0, std::min(total_, held));
            short_of_header_ = true;
        }
    }
    describe(static_cast<int32_t>(rate_));
    return Status::ok;
}

bool Mp3ReadBackend::decode_next() {
    block_frames_ = 0;
    block_at_ = 0;
    while (block_frames_ == 0) {
        if (total_ >= 0 && position_ >= total_) return false;
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(handle_, &number, &audio, &bytes);
        if (result == MPG123_DONE) {
            if (source_->error() != 0) {
                failed_ = failure(result);
            } else if (total_ >= 0 && position_ < total_) {
                failed_ = Status::data_truncated;
            }
            return false;
        }
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate != rate_ ||
                channels != channels_ || encoding != MPG123_ENC_FLOAT_32) {
                failed_ = Status::format_mismatch;
                return false;
            }
            continue;
        }
        if (result != MPG123_OK) {
            failed_ = failure(result);
            return false;
        }
        block_ = reinterpret_cast<const float*>(audio);
        block_frames_ = static_cast<int64_t>(bytes / (sizeof(float) * static_cast<std::size_t>(channels_)));
    }
    return true;
}

Status Mp3ReadBackend::restart() {
    // The samples of the first read, to the bit (libmpg123's own seek
    // rebuilds the decoder's state from a few frames before, which can
    // differ in the last bits).
    const long rate = rate_;
    int channels = 0;
    Status started = source_->seek(0) ? start_decoder(&channels) : source_failure(*source_);
    if (started == Status::ok && (rate_ != rate || channels != channels_)) started = Status::data_corrupt;
    if (started == Status::ok && !tagged_) {
        // As open scanned it: the same decoder state.
        const int scanned = mpg123_scan(handle_);
        if (scanned != MPG123_OK) started = failure(scanned);
    }
    if (started != Status::ok) {
        // Without a handle nothing can read again: a failure no later
        // seek clears.
        failed_ = handle_ == nullptr ? Status::out_of_memory : started;
        return failed_;
    }
    position_ = 0;
    return Status::ok;
}

Status Mp3ReadBackend::decode_to(int64_t frame) {
    while (position_ < frame) {
        if (!decode_next()) {
            if (failed_ != Status::ok) return failed_;
            // Nothing is handed out past the end either.
            block_frames_ = block_at_ = 0;
            return Status::invalid_argument;
        }
        const int64_t n = std::min(block_frames_, frame - position_);
        block_at_ = n;
        position_ += n;
    }
    return Status::ok;
}

Status Mp3ReadBackend::seek(int64_t frame) {
    if (const Status checked = seek_start(frame, source_->seekable()); checked != Status::ok) return checked;
    drop_block();
    if (frame == 0) return restart();
    const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
    if (source_->error() != 0) {
        failed_ = source_failure(*source_);
        return failed_;
    }
    if (at < 0) {
        failed_ = failure(static_cast<int>(at));
        return failed_;
    }
    position_ = frame;
    if (total_ >= 0 && frame == total_) return Status::ok;
    // The first block after the target; none without a failure is a
    // decoder that lost the stream there.
    if (decode_next()) return Status::ok;
    if (failed_ != Status::ok) return failed_;
    if (const Status started = restart(); started != Status::ok) return started;
    const Status reached = decode_to(frame);
    if (reached == Status::invalid_argument) {
        // Back at the start, as a failed seek leaves nothing half done.
        if (const Status started = restart(); started != Status::ok) return started;
        return Status::invalid_argument;
    }
    return reached;
}

}  // namespace

Status open_mp3_reader(std::unique_ptr<AudioReadBackend>* backend,
                       SourcePtr source, const AudioReadOptions& /*options*/) {
    return make_backend<Mp3ReadBackend>(backend, std::move(source));
}

}  // namespace sigkit::internal
