/*
 * Draws a status line from counters that the workers raise. A Progress that may show starts one
 * thread, which waits out the delay, then builds a line with progress_line and redraws it until
 * stop() ends it. The counters are atomics read without ordering, as the figures are only for
 * display; the mutex and condition variable serve the stopping_ flag and the waits. The thread
 * uses the object's members, so the destructor calls stop() to join it before they go.
 */
#include "progress.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console.hpp"
#include "interrupt.hpp"

namespace sigkit_command {

namespace {

std::string bytes_text(uint64_t bytes) {
    char text[32];
    const double b = static_cast<double>(bytes);
    if (b >= 1e9) {
        std::snprintf(text, sizeof text, "%.2f GB", b / 1e9);
    } else if (b >= 1e6) {
        std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.0f kB", b / 1e3);
    }
    return text;
}

std::string time_text(double seconds) {
    // Rounded before it is split, so 59.6 seconds show as 1:00 and not 0:60.
    const long s = static_cast<long>(std::lround(seconds));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

int terminal_width() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

std::string progress_line(uint64_t done_bytes, uint64_t total_bytes, int64_t done_files, int64_t total_files,
                          double seconds, int width) {
    std::string figures;
    double fraction = -1;
    if (total_bytes > 0) {
        fraction = static_cast<double>(done_bytes) / static_cast<double>(total_bytes);
        // An input of unknown size adds 0 to the total while its bytes can still be counted as
        // done, so done may pass the total.
        if (fraction > 1) fraction = 1;
    } else if (total_files > 1) {
        fraction = static_cast<double>(done_files) / static_cast<double>(total_files);
    }
    char percent[16] = "";
    if (fraction >= 0) std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    figures += percent;
    if (total_files > 1) {
        figures += "  " + std::to_string(done_files) + "/" + std::to_string(total_files) + " files";
    }
    figures += "  " + bytes_text(done_bytes);
    if (total_bytes > 0) figures += " of " + bytes_text(total_bytes);
    if (seconds > 0) figures += "  " + bytes_text(static_cast<uint64_t>(static_cast<double>(done_bytes) / seconds)) + "/s";
    // Takes the average pace so far for the rest: 50 MB of 200 MB in 10 s is a fraction of 0.25,
    // and 10 * 0.75 / 0.25 gives 0:30 left.
    if (fraction > 0 && fraction < 1) figures += "  " + time_text(seconds * (1 - fraction) / fraction) + " left";

    std::string line = "sigkit: ";
    // The 4 covers two brackets, the space after them and one column kept free. With width 80 and
    // 54 characters of text the bar gets 22; below 10 it is dropped.
    const int bar_width = std::min(30, width - static_cast<int>(line.size() + figures.size()) - 4);
    if (fraction >= 0 && bar_width >= 10) {
        const int filled = static_cast<int>(fraction * bar_width);
        line += "[" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(bar_width - filled), '-') + "] ";
    }
    line += figures;
    if (static_cast<int>(line.size()) >= width && width > 1) line.resize(static_cast<std::size_t>(width - 1));
    return line;
}

uint64_t regular_file_size(const std::string& path) {
    struct stat st;
    return path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t regular_files_size(const std::vector<std::string>& paths) {
    uint64_t total = 0;
    for (const std::string& path : paths) total += regular_file_size(path);
    return total;
}

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

Progress::Progress(bool show, double delay_seconds, uint64_t total_bytes, int64_t total_files)
    : start_(std::chrono::steady_clock::now()),
      delay_seconds_(delay_seconds),
      total_bytes_(total_bytes),
      total_files_(total_files) {
    // Started in the body, when every member that draw_loop reads has been initialised.
    if (show) drawer_ = thread_without_interrupts([this] { draw_loop(); });
}

Progress::~Progress() { stop(); }

double Progress::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::stop() {
    {
        // Setting the flag under the mutex keeps it from falling between the drawer's test of it
        // and its going to sleep, where the notification would be lost.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (drawer_.joinable()) {
        // Joined with the mutex released, since the thread must take it again to leave its wait.
        // Clearing comes after, so no late drawing can bring the line back.
        drawer_.join();
        clear_status_line();
    }
}

void Progress::draw_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto first = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(delay_seconds_));
    // Work that ends within the delay returns here without drawing a line.
    if (wake_.wait_until(lock, first, [this] { return stopping_; })) return;
    while (!stopping_) {
        draw_status_line(progress_line(done_bytes_.load(std::memory_order_relaxed), total_bytes_,
                                       done_files_.load(std::memory_order_relaxed), total_files_, elapsed(),
                                       terminal_width()));
        wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; });
    }
}

}  // namespace sigkit_command
