#pragma once
// `sigkit info FILE...`: what each WAV file holds, from its header chunks
// (container, encoding, channels, rate, frames, duration, chunk list), as
// text or as one JSON object per line; with --stats also the peak and RMS
// level of each channel, read through the whole file a block at a time.

#include <string>
#include <vector>

namespace sigkit_command {

struct InfoSettings {
    std::vector<std::string> files;  ///< "-" is standard input
    bool stats = false;
    bool json = false;
    bool quiet = false;
    double progress_after_seconds = 1.0;  ///< as Settings::progress_after_seconds
};

/// Describes every file; 0 when each could be read, 1 otherwise (each
/// failure has its line on standard error and, with --json, an object with
/// "path" and "error" on standard output).
int run_info(const InfoSettings& settings);

}  // namespace sigkit_command
