#include "sigkit/wav/status.hpp"

namespace sigkit {

const char* wav_status_message(WavStatus status) {
    switch (status) {
        case WavStatus::ok: return "success";
        case WavStatus::open_failed: return "the file could not be opened";
        case WavStatus::read_failed: return "the file could not be read";
        case WavStatus::header_truncated: return "the file ends inside the header, before its sample data";
        case WavStatus::unexpected_layout: return "the file does not have the expected WAV layout";
        case WavStatus::invalid_header: return "a header field holds a value the format cannot decode";
        case WavStatus::data_truncated: return "the file holds fewer samples than its header says";
        case WavStatus::too_large: return "the signal is too large for the WAV format";
        case WavStatus::invalid_signal: return "the signal cannot be written: a negative count, a missing sample array, a sample rate below 1 or a channel count outside 1 .. 65535";
        case WavStatus::out_of_memory: return "out of memory";
        case WavStatus::write_failed: return "the file could not be written or closed";
        case WavStatus::format_mismatch:
            return "the file's encoding, channel count or sample width is not the one this reader decodes";
        case WavStatus::unsupported_encoding: return "the encoding is not one this routine can decode or encode";
        case WavStatus::not_seekable: return "the stream cannot seek (a pipe)";
        case WavStatus::invalid_argument: return "a null handle or pointer, a negative count, or a position outside the file";
    }
    return "unknown status";
}

}  // namespace sigkit
