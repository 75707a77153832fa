#pragma once
// One input made into one output: the streaming loop from the audio reader
// (any format) through the operation's transform to the audio writer, and the output's
// safe arrival under its name (output_file.hpp).

#include <string>
#include <vector>

#include <sigkit/sigkit.hpp>

#include "progress.hpp"
#include "settings.hpp"
#include "transforms.hpp"

namespace sigkit_command {

struct JobOutcome {
    /// refused: the job cannot run as asked, found once the input was open
    /// and before any work (the exit status of a usage error).
    enum class Kind { written, skipped, failed, refused, interrupted };
    Kind kind = Kind::failed;
    std::string reason;   ///< failed, skipped, refused: why, in words
    /// written: what the user should still know (a short input, clipped
    /// samples, a normalization that could not be), a line each
    std::vector<std::string> warnings;
};

/// "the message (the system's reason)" for a WAV status, the reason when
/// the status carries one in errno (`error_number`).
std::string file_failure(sigkit::Status status, int error_number);

/// Runs `job`. In a batch an output that exists is skipped (the run goes on
/// as a success); otherwise it is a failure. Either way --overwrite
/// replaces it. Reports the bytes read to `progress`; keeps what a next
/// job of the same worker can use in `workspace`.
JobOutcome run_job(const Job& job, const Settings& settings, bool batch, Progress& progress, Workspace& workspace);

}  // namespace sigkit_command
