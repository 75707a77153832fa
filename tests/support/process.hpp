#pragma once
// Running a program as a whole process, for the tests of commands: its
// standard input from a file, a pipe or nothing, its standard output and
// error captured (or standard output into a file), standard input or error
// on a pseudo-terminal when a test needs a terminal.

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

struct ProcessOptions {
    /// Standard input: this file when set; else `input` through a pipe
    /// when `input_pipe`; else /dev/null.
    std::string stdin_file;
    bool input_pipe = false;
    std::string input;
    /// Standard output into this file (created or truncated) when set;
    /// otherwise captured through a pipe.
    std::string stdout_file;
    /// Standard error on a pseudo-terminal (captured from its other side).
    bool stderr_terminal = false;
    /// Standard input or output on a pseudo-terminal (nothing typed,
    /// nothing captured); each overrides the settings above.
    bool stdin_terminal = false;
    bool stdout_terminal = false;
    /// The folder the process starts in; empty: this process's.
    std::string working_directory;
    /// RLIMIT_FSIZE of the process in bytes, with SIGXFSZ ignored so that a
    /// write past it fails with EFBIG; 0: no limit set.
    unsigned long long file_size_limit = 0;
    /// Seconds before the process is killed as hung.
    int timeout_seconds = 300;
};

struct ProcessResult {
    int exit_code = -1;  ///< the exit status; -1 when a signal ended it
    int signal = 0;      ///< the signal that ended it, or 0
    std::string out;     ///< standard output, unless sent to a file
    std::string err;     ///< standard error
};

/// Runs argv[0] (a path) with the arguments that follow, and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

/// Starts argv[0] with standard input, output and error on /dev/null, and
/// returns its process id without waiting. Of `options` only the working
/// folder and the file size limit apply.
pid_t start_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

/// Waits for a process that start_process started; its result (no output).
ProcessResult wait_process(pid_t pid);

}  // namespace test_support
