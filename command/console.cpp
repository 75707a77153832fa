#include "console.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace sigkit_command {

namespace {

std::mutex console_mutex;
bool status_shown = false;  // guarded by console_mutex

void write_all(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;  // nothing more can be said on a broken standard error
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Carriage return, then erase to the end of the line.
const char* const erase_line = "\r\x1b[K";

}  // namespace

std::string printable(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string system_message(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, in the buffer or a static string.
    return ::strerror_r(error, buffer, sizeof buffer);
}

void print_line(const std::string& line) {
    const std::lock_guard<std::mutex> lock(console_mutex);
    write_all((status_shown ? erase_line : "") + line + "\n");
    status_shown = false;
}

void draw_status_line(const std::string& text) {
    const std::lock_guard<std::mutex> lock(console_mutex);
    write_all(erase_line + text);
    status_shown = true;
}

void clear_status_line() {
    const std::lock_guard<std::mutex> lock(console_mutex);
    if (status_shown) write_all(erase_line);
    status_shown = false;
}

}  // namespace sigkit_command
