#include "sigkit/core/status.hpp"

namespace sigkit {

namespace {

struct StatusText {
    Status status;
    const char* name;
    const char* message;
};

// One row per value, in the enum's order.
constexpr StatusText status_texts[] = {
    {Status::ok, "ok", "success"},
    {Status::open_failed, "open_failed", "the file could not be opened"},
    {Status::read_failed, "read_failed", "the file could not be read"},
    {Status::header_truncated, "header_truncated", "the file ends inside the header, before its sample data"},
    {Status::unexpected_layout, "unexpected_layout", "the file does not have the layout its format requires"},
    {Status::invalid_header, "invalid_header", "a header field holds a value the format cannot decode"},
    {Status::data_truncated, "data_truncated", "the file holds fewer samples than its header says"},
    {Status::too_large, "too_large", "the signal is too large for the file format"},
    {Status::invalid_signal, "invalid_signal",
     "the signal cannot be written: a negative count, a missing sample array, a sample rate below 1 or a channel "
     "count outside 1 .. 65535"},
    {Status::out_of_memory, "out_of_memory", "out of memory"},
    {Status::write_failed, "write_failed", "the file could not be written or closed"},
    {Status::format_mismatch, "format_mismatch",
     "the file's encoding, channel count or sample width is not the one this reader decodes"},
    {Status::unsupported_encoding, "unsupported_encoding", "the encoding is not one this routine can decode or encode"},
    {Status::not_seekable, "not_seekable", "the stream cannot seek (a pipe)"},
    {Status::unsupported_format, "unsupported_format", "sigkit does not read or write this file format"},
    {Status::format_not_built, "format_not_built",
     "this build of sigkit has no support for the file's format: its library (libFLAC, libmpg123, libvorbisfile "
     "or libopusfile) was not found when sigkit was built"},
    {Status::data_corrupt, "data_corrupt",
     "the compressed data are damaged (a frame failed its check or could not be decoded)"},
    {Status::missing_argument, "missing_argument", "a required pointer is null"},
    {Status::invalid_argument, "invalid_argument", "an argument is outside its range, such as a position outside the file"},
    {Status::invalid_frame_count, "invalid_frame_count", "the frame count is negative or too large"},
    {Status::invalid_channel_count, "invalid_channel_count", "the channel count is outside 1 to 64"},
    {Status::invalid_rate, "invalid_rate", "a sample rate is not positive"},
    {Status::invalid_order, "invalid_order", "the filter order is negative or too large"},
    {Status::ratio_unsupported, "ratio_unsupported", "the ratio of the two rates is too fine to support"},
    {Status::invalid_quality, "invalid_quality", "the quality is not one of the presets"},
    {Status::invalid_filter_spec, "invalid_filter_spec", "the pass-band end, attenuation or gain is out of range"},
    {Status::invalid_coefficients, "invalid_coefficients", "the coefficient count is not a positive odd number"},
    {Status::non_finite_coefficients, "non_finite_coefficients", "a coefficient is infinite or NaN"},
    {Status::filter_too_long, "filter_too_long", "the filter for this ratio would be too long"},
    {Status::output_too_small, "output_too_small", "the output array is too small for the frames this call writes"},
    {Status::stream_ended, "stream_ended", "the stream was flushed; reset it before the next signal"},
};

const StatusText* find(Status status) {
    for (const StatusText& row : status_texts) {
        if (row.status == status) return &row;
    }
    return nullptr;
}

}  // namespace

const char* status_message(Status status) {
    const StatusText* row = find(status);
    return row != nullptr ? row->message : "unknown status";
}

const char* status_name(Status status) {
    const StatusText* row = find(status);
    return row != nullptr ? row->name : "unknown";
}

}  // namespace sigkit
