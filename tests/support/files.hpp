#pragma once
// Scratch files for tests: a private temporary directory and whole-file
// reads and writes.

#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<unsigned char>;

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    /// path()/name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

/// While it lives, a file of this process cannot grow past `bytes` bytes:
/// a write beyond fails with EFBIG (SIGXFSZ is ignored meanwhile), as a
/// write to a full disk fails. The limit and the signal's handling before
/// it are put back when it goes away. For one test at a time.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long saved_soft_;
    void (*saved_handler_)(int);
};

/// Bytes from a list of values 0..255, for inline fixtures.
Bytes bytes_of(std::initializer_list<int> values);

}  // namespace test_support
