#pragma once
// The pages of an Ogg file checked before a decoder (libvorbisfile,
// libopusfile) sees them. Those decoders drop a page whose CRC is wrong,
// and where the page is the first audio page of a stream, or the last, or
// anything is missing on a pipe, nothing tells the reader: the frames
// after it are handed out at the wrong place, or the file ends early
// without a word. The checker walks the pages from the file's first byte:
// each must begin where the one before ended, with the capture pattern and
// version 0, be whole, carry the right CRC and, within its logical stream,
// the next sequence number (a page marked as the first of its stream
// starts the count afresh). The decoder is then shown only the bytes up to
// the first page that fails (and, where that page falls among a later
// link's headers, only the links before it), so whatever it decodes is
// the file's; the reading ends there with the checker's verdict.
//
// Verdicts: data_corrupt when a page fails and a good page begins within
// the longest page's length after it (damage inside the file);
// data_truncated when the pages stop (the input ends inside a page, or
// bytes follow that are no page) before every logical stream begun has
// had its last page; but a file that ends after whole pages none of which
// places a frame (granule position above 0) is a file of headers only, as
// encoders write for an empty input, and ok. Bytes that follow once every
// stream has ended, are followed by no good page and do not begin with the
// capture pattern are junk after the file: ignored.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "sigkit/audio/internal/source.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

/// The CRC of an Ogg page of `size` bytes (header, segment table, body):
/// CRC-32 with the polynomial 0x04c11db7, not reflected, initial value 0,
/// no final xor, over the page with its CRC field taken as zero.
uint32_t ogg_page_crc(const unsigned char* page, std::size_t size);

/// The walk over the pages, fed the input's bytes in order from its first.
/// It holds at most about two of the longest pages (and a read) at a time.
class OggPageWalk {
public:
    /// Takes the input's next `n` bytes. Throws std::bad_alloc.
    void feed(const unsigned char* bytes, std::size_t n);
    /// The input ended.
    void finish();

    /// Whether the walk has its verdict: no byte fed from now on matters.
    bool done() const { return done_; }
    /// ok while nothing failed; data_corrupt or data_truncated once a page
    /// failed or the pages stopped.
    Status verdict() const { return verdict_; }
    /// The bytes from the input's first that are whole, checked pages: all
    /// a decoder may be shown. With a failed verdict this is the start of
    /// the link whose headers the failure fell among, or of the page that
    /// failed.
    uint64_t good_end() const { return failed_link_ ? link_start_ : good_end_; }
    /// Whether the walk is done, no good page placed a frame, and the last
    /// good page, not the first, ends a packet (granule position 0): the
    /// file is whole headers only as far as its pages are good (verdict()
    /// says whether anything follows).
    bool headers_only() const { return done_ && !placed_frames_ && good_pages_ >= 2 && last_granule_ == 0; }
    /// The first bytes (up to 64) of the file's first page's body: the
    /// start of its first packet.
    const std::vector<unsigned char>& first_packet() const { return first_packet_; }

private:
    struct Serial {
        uint32_t sequence;
        bool ended;
    };

    /// Takes the whole, checked pages at the front of held_.
    void walk();
    /// The page at the front of held_ failed (or none begins there):
    /// data_corrupt when a good page begins within the longest page's
    /// length after it; else ok for junk after the file, data_truncated
    /// for pages that stop. Waits for more input until it can tell.
    void judge(bool input_ended);
    /// Stops the walk with `verdict`.
    void stop(Status verdict);
    bool all_ended() const;

    std::vector<unsigned char> held_;  ///< the input from good_end_ on
    uint64_t good_end_ = 0;
    uint64_t link_start_ = 0;   ///< where the link being walked began
    bool link_has_audio_ = false;  ///< a page of that link placed frames (granule above 0)
    bool placed_frames_ = false;   ///< a page of any link did
    uint64_t good_pages_ = 0;
    int64_t last_granule_ = -1;    ///< of the last good page
    std::vector<unsigned char> first_packet_;
    bool failed_link_ = false;  ///< the walk stopped among a later link's headers
    bool failing_ = false;      ///< the front page failed; waiting to tell corrupt from truncated
    std::map<uint32_t, Serial> serials_;
    Status verdict_ = Status::ok;
    bool done_ = false;
};

/// The bytes an Ogg decoder reads, through the checker. On a seekable
/// input the whole file is walked once when the gate opens, and the
/// decoder is shown the file as if it ended at good_end() (reads stop
/// there, and a seek from the end counts from there). On a pipe the pages
/// are checked as they arrive and each is handed on once it passed, so
/// the decoder reads at most up to the first page that fails.
class OggGate {
public:
    /// Stands at `source`'s first byte; walks the whole of a seekable
    /// input, leaving it at its first byte again: ok, read_failed (errno
    /// set) or out_of_memory.
    Status open(InputSource* source);

    /// The decoder's read, seek and tell callbacks (InputSource's
    /// callback_read and callback_seek, as the decoder is shown the file).
    int64_t read(void* destination, std::size_t n);
    int64_t seek(int64_t offset, int whence);
    uint64_t position() const;
    /// Before the decoder is opened (again) at the input's first byte.
    void restart() { ended_ = false; }
    /// Whether a read came up short without an error.
    bool ended() const { return ended_ || source_->ended(); }

    /// ok, or the status a reading that ends before its stream's end must
    /// give (data_corrupt, data_truncated); on a pipe, once the reading
    /// has come to where the walk stopped.
    Status verdict() const { return walk_.verdict(); }
    /// The walk's headers_only() and first_packet(), once the decoder has
    /// read the input to its end.
    bool headers_only() const { return walk_.headers_only(); }
    const std::vector<unsigned char>& first_packet() const { return walk_.first_packet(); }

private:
    InputSource* source_ = nullptr;
    OggPageWalk walk_;
    uint64_t limit_ = 0;             ///< seekable: the bytes the decoder is shown
    std::vector<unsigned char> ready_;  ///< pipe: checked bytes not yet handed on
    std::size_t ready_at_ = 0;
    uint64_t handed_ = 0;            ///< pipe: bytes handed on
    bool ended_ = false;
};

}  // namespace sigkit::internal
