// sigkit: the command-line face of the library. Each subcommand streams
// WAV files through the library's reader, one of its operations and its
// writer; this program adds the arguments, the files (temporary names,
// renames, batches on worker threads) and the messages.

#include <csignal>

#include "arguments.hpp"
#include "batch.hpp"
#include "info.hpp"
#include "interrupt.hpp"
#include "output_file.hpp"

int main(int argc, char** argv) {
    using namespace sigkit_command;
    ParsedCommand command;
    const int early = parse_arguments(argc, argv, &command);
    if (early >= 0) return early;
    remember_creation_mode();
    install_interrupt_handlers();
    return command.info ? run_info(command.info_settings) : run_jobs(command.settings, command.jobs);
}
