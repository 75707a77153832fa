#pragma once
// Standard error as the command uses it, shared by every thread: messages
// of one line each, and a status line (the progress bar) that a message
// clears before it prints and the next progress tick draws again.

#include <string>

namespace sigkit_command {

/// `name` as it may be printed on one line: control characters (newlines,
/// escape sequences that a terminal would act on) and DEL become \xNN.
/// Other bytes, UTF-8 included, are kept.
std::string printable(const std::string& name);

/// The system's text for the errno value `error` ("No space left on
/// device"), safe to call from any thread.
std::string system_message(int error);

/// Writes `line` and a newline to standard error in one piece, clearing
/// the status line first.
void print_line(const std::string& line);

/// Shows `text` as the status line on a terminal's standard error,
/// replacing the one shown before.
void draw_status_line(const std::string& text);

/// Removes the status line, if one is shown.
void clear_status_line();

}  // namespace sigkit_command
