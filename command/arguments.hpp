#pragma once
// The command line, parsed with CLI11 into what the run needs. Everything
// that can be checked without opening a WAV file is checked here, so that
// a wrong command line stops with status 2 before any work: unknown
// options, numbers out of range, an encoding sigkit cannot write, a filter
// without its edges, two inputs of a batch with the same name.

#include <string>

#include "info.hpp"
#include "settings.hpp"

namespace sigkit_command {

struct ParsedCommand {
    bool info = false;  ///< `sigkit info`; otherwise an operation on files
    InfoSettings info_settings;
    Settings settings;
    JobList jobs;
};

/// Parses the command line into *parsed. Returns -1 when the command is to
/// run; otherwise the status to exit with at once: 0 after --help or
/// --version (printed on standard output), 2 after bad arguments (one line
/// on standard error), 1 when a --from-list file cannot be read.
int parse_arguments(int argc, char** argv, ParsedCommand* parsed);

}  // namespace sigkit_command
