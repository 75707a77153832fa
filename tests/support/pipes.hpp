#pragma once
// Pipes for the tests of readers and writers on streams that cannot seek:
// one that a thread fills with given bytes, one that a thread drains.

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/files.hpp"

namespace test_support {

/// A pipe that a thread fills with `bytes`; the read end as a stream, also
/// reachable by name (/dev/fd/N) for routines that open a path. With a
/// `piece` above 0 the thread writes that many bytes at a time and waits
/// until the reader has taken them before the next: every read of the pipe
/// then returns at most `piece` bytes, as from a slow producer.
class FilledPipe {
public:
    explicit FilledPipe(Bytes bytes, std::size_t piece = 0);
    ~FilledPipe();
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;

    std::FILE* read_end() const { return read_end_; }
    std::string path() const;

private:
    std::FILE* read_end_ = nullptr;
    std::atomic<bool> closing_{false};  // the reader is done: stop waiting for it
    std::thread fill_;
};

/// A pipe whose read end a thread drains; finish() closes the write end and
/// returns everything written.
class DrainedPipe {
public:
    DrainedPipe();
    ~DrainedPipe();
    DrainedPipe(const DrainedPipe&) = delete;
    DrainedPipe& operator=(const DrainedPipe&) = delete;

    std::FILE* write_end() const { return write_end_; }
    Bytes finish();

private:
    std::FILE* write_end_ = nullptr;
    Bytes sink_;
    std::thread drain_;
};

}  // namespace test_support
