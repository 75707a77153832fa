#pragma once
// The library's one vocabulary of outcomes. Every routine that can fail
// returns a [[nodiscard]] Status; the library never throws and never
// prints. status_message gives a short English text, status_name the
// value's own name ("data_truncated"), for front ends that report it.

namespace sigkit {

/// What a routine reports. The same value means the same thing wherever it
/// is returned; each routine's header says which values it can give and
/// what its outputs hold afterwards.
///
/// Readers: with `open_failed`, `read_failed` before any sample,
/// `header_truncated`, `unexpected_layout`, `invalid_header`,
/// `unsupported_encoding` or `out_of_memory` a record is left empty (its
/// integers 0, its array pointers null, so releasing it is always safe).
/// With `data_truncated`, `read_failed` during the data, or `too_large` the
/// record holds the complete samples that were read, and its count is their
/// number. With `format_mismatch` the record is filled as the reader's own
/// layout says, but the samples are not what the file means.
///
/// For `open_failed`, `read_failed` and `write_failed`, errno holds the
/// system's reason when the routine returns.
enum class Status {
    ok,                    ///< success

    // Files
    open_failed,           ///< the file could not be opened
    read_failed,           ///< the system reported an error while reading (a directory, an I/O error)
    header_truncated,      ///< the file ends before its sample data (inside the header chunks, or before "fmt " and "data" while the RIFF size claims more)
    unexpected_layout,     ///< not a RIFF/RF64/BW64 WAVE form, or a complete one without a "fmt " or "data" chunk the chunk walk reaches
    invalid_header,        ///< the layout is right but a header field makes the data undecodable (no channels, an ADPCM block size of 0)
    data_truncated,        ///< the file holds fewer samples than its header says; the ones present were kept
    too_large,             ///< the signal is too large for the format's 32-bit fields or for a record's count
    invalid_signal,        ///< the record to write has a negative count, a missing array, a rate below 1 or a channel count outside 1 .. 65535
    out_of_memory,         ///< an array or an object's state could not be allocated
    write_failed,          ///< a write or the final close failed (a full disk often shows only at the close)
    format_mismatch,       ///< the file's encoding, channel count or sample width is not the one this reader decodes; the record holds the samples read as if it were
    unsupported_encoding,  ///< the file's encoding (or the one asked of a writer) is one this routine cannot decode or encode
    not_seekable,          ///< a seek on a stream that is not a regular file (a pipe): nothing moved
    unsupported_format,    ///< a file format sigkit does not read (or, for a writer, write), such as writing MP3
    format_not_built,      ///< the format's library (libFLAC, libmpg123, libvorbisfile, libopusfile) was not found when sigkit was built
    data_corrupt,          ///< compressed data failed their own check or could not be decoded; what decoded before was kept

    // Arguments
    missing_argument,      ///< a required pointer, path or object is null or empty
    invalid_argument,      ///< an argument outside its range: a frame position outside the file, a call on a closed object
    invalid_frame_count,   ///< a negative frame count, or more frames than the counts can hold
    invalid_channel_count, ///< the channel count is outside what the routine takes (1 .. 64 for filters and resamplers)
    invalid_rate,          ///< a sample rate is 0 or negative

    // Filters and resamplers
    invalid_order,            ///< a filter order is negative, or too large to filter (above 2^31 - 4097)
    ratio_unsupported,        ///< the reduced ratio L / M has L or M above 2^22
    invalid_quality,          ///< not one of the ResampleQuality values
    invalid_filter_spec,      ///< pass-band end outside (0, 1), attenuation outside [20, 300] dB, or a gain that is not finite
    invalid_coefficients,     ///< the caller's coefficient count is not odd, or not positive
    non_finite_coefficients,  ///< a coefficient (given, or designed times the gain) is infinite or NaN
    filter_too_long,          ///< the filter would have more than 2^22 taps
    output_too_small,         ///< the output array has room for fewer frames than the call writes
    stream_ended,             ///< process or flush after flush, before reset
};

/// A short English description of `status`, such as "the file could not be
/// opened". Never null; an unknown value gives "unknown status".
const char* status_message(Status status);

/// The value's name as written above ("data_truncated"). Never null; an
/// unknown value gives "unknown".
const char* status_name(Status status);

}  // namespace sigkit
