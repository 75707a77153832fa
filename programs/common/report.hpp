#pragma once
// How the programs report a failure: one line on standard error, naming the
// program, the file it could not write and the reason; exit status 1.

#include "sigkit/core/status.hpp"

namespace sweep {

/// Reports a writer's failure, with the system's reason where there is one
/// ("sweepdown: cannot write sweepdown.wav: Is a directory"). Returns 1.
int report_write_failure(const char* program, const char* file, sigkit::Status status);

/// Reports that an array could not be allocated, so the file was not
/// written. Returns 1.
int report_out_of_memory(const char* program, const char* file);

}  // namespace sweep
