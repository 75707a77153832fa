#pragma once
// How the example programs look at their input before reading it: what
// the file holds, asked of the library (probe_wav), and one line on
// standard error for a file they cannot take.

#include <sigkit/sigkit.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace examples {

/// Fills `*info` for `input`. False, after printing "program: reason", for
/// a file that cannot be opened, is not a WAV file, cannot be read or holds
/// an encoding sigkit does not decode.
inline bool probe_input(const char* program, const char* input, sigkit::WavInfo* info) {
    const sigkit::Status status = sigkit::probe_wav(info, input);
    std::string reason;
    if (status == sigkit::Status::open_failed) {
        reason = std::string("cannot open ") + input + ": " + std::strerror(errno);
    } else if (status == sigkit::Status::unexpected_layout || status == sigkit::Status::header_truncated) {
        reason = std::string(input) + ": not a WAV file (" + sigkit::status_message(status) + ")";
    } else if (status != sigkit::Status::ok) {
        reason = std::string("cannot read ") + input + ": " + sigkit::status_message(status);
    } else if (info->encoding == sigkit::SampleEncoding::unsupported) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "0x%04X", info->sub_format_tag);
        reason = std::string(input) + ": an encoding sigkit does not decode (format tag " + tag + ")";
    } else {
        return true;
    }
    std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
    return false;
}

}  // namespace examples
