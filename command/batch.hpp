#pragma once
// Running the files of one command line: a single IN OUT pair on the main
// thread, or a batch on --jobs worker threads that take the inputs in
// turn. Each output depends on its input alone, so the bytes are the same
// for any number of workers. Each failed file gets one line on standard
// error as it fails; a batch ends with one summary line on standard
// output (unless --quiet).

#include "settings.hpp"

namespace sigkit_command {

/// Runs every job and returns the exit status: 0 when every file was
/// written or skipped, 1 when one failed, 128 + the signal's number after
/// an interrupt.
int run_jobs(const Settings& settings, const JobList& list);

}  // namespace sigkit_command
