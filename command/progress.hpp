#pragma once
// Progress of a run on a terminal: after work has gone on for a while
// (about a second), a status line on standard error with the bytes and
// files done, the rate and the time left, redrawn a few times a second and
// removed at the end. Nothing is drawn when standard error is not a
// terminal or when the caller says so (--quiet).
//
// Workers report what they have read with add_bytes and add_file, from
// any thread; the drawing runs on a thread of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sigkit_command {

/// The status line for the figures given: a bar and a percentage when the
/// total is known, bytes (and files, for more than one), the rate, and the
/// time left. `total_bytes` 0: unknown (a pipe). At most `width` columns.
std::string progress_line(uint64_t done_bytes, uint64_t total_bytes, int64_t done_files, int64_t total_files,
                          double seconds, int width);

/// The size of a regular file, for the totals of the bar; 0 for standard
/// input ("-"), a pipe, a device or a file that cannot be looked at.
uint64_t regular_file_size(const std::string& path);

/// The sum of regular_file_size over `paths`.
uint64_t regular_files_size(const std::vector<std::string>& paths);

class Progress {
public:
    /// `show`: whether a status line may be drawn at all (standard error is
    /// a terminal and the run is not quiet). `delay_seconds`: how long
    /// work runs before the line first shows.
    Progress(bool show, double delay_seconds, uint64_t total_bytes, int64_t total_files);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void add_bytes(uint64_t bytes) { done_bytes_.fetch_add(bytes, std::memory_order_relaxed); }
    void add_file() { done_files_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t done_bytes() const { return done_bytes_.load(std::memory_order_relaxed); }

    /// Stops the drawing and removes the status line; also done on
    /// destruction.
    void stop();

    /// Seconds since the run started.
    double elapsed() const;

private:
    void draw_loop();

    const std::chrono::steady_clock::time_point start_;
    const double delay_seconds_;
    const uint64_t total_bytes_;
    const int64_t total_files_;
    std::atomic<uint64_t> done_bytes_{0};
    std::atomic<int64_t> done_files_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread drawer_;
};

/// Whether standard error is a terminal.
bool stderr_is_terminal();

}  // namespace sigkit_command
