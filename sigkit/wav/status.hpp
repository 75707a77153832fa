#pragma once
// Outcome of a WAV reader or writer.

namespace sigkit {

/// What a reader or writer reports. Every routine that touches a file
/// returns one of these; the library itself never prints.
///
/// When a reader returns `open_failed`, `read_failed` before any sample,
/// `header_truncated`, `unexpected_layout`, `invalid_header`,
/// `unsupported_encoding` or `out_of_memory`, the record is left empty: its
/// integers are 0 and its array pointers null, so releasing them with
/// std::free (or sigkit::release) is always safe. With `data_truncated`,
/// `read_failed` during the data, or `too_large` the record holds the
/// complete samples that were read, and its count is their number. With
/// `format_mismatch` the record is filled as the reader's own layout says,
/// but the samples are not what the file means.
///
/// For `open_failed`, `read_failed` and `write_failed`, errno holds the
/// system's reason when the routine returns.
enum class WavStatus {
    ok,                 ///< success
    open_failed,        ///< the file could not be opened
    read_failed,        ///< the system reported an error while reading (a directory, an I/O error)
    header_truncated,   ///< the file ends before its sample data (inside the header chunks, or before "fmt " and "data" while the RIFF size claims more)
    unexpected_layout,  ///< not a RIFF/RF64/BW64 WAVE form, or a complete one without a "fmt " or "data" chunk the chunk walk reaches
    invalid_header,     ///< the layout is right but a header field makes the data undecodable (no channels, an ADPCM block size of 0)
    data_truncated,     ///< the file holds fewer samples than its header says; the ones present were kept
    too_large,          ///< the signal is too large for the format's 32-bit fields or for a record's count
    invalid_signal,     ///< the record to write has a negative count, a missing array, a rate below 1 or a channel count outside 1 .. 65535
    out_of_memory,      ///< the sample arrays could not be allocated
    write_failed,       ///< a write or the final close failed (a full disk often shows only at the close)
    format_mismatch,    ///< the file's encoding, channel count or sample width is not the one this reader decodes; the record holds the samples read as if it were
    unsupported_encoding,  ///< the file's encoding (or the one asked of a writer) is one this routine cannot decode or encode
    not_seekable,       ///< a seek on a stream that is not a regular file (a pipe): nothing moved
    invalid_argument,   ///< a null handle or pointer, a negative count, or a frame position outside the file
};

/// A short English description of `status`, such as "the file could not be
/// opened". Never null; an unknown value gives "unknown status".
const char* wav_status_message(WavStatus status);

}  // namespace sigkit
