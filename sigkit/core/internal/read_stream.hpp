#pragma once
// A C stream that a reader opened from a path ("rb") and closes when it is
// done. Not installed.

#include <cerrno>
#include <cstdio>

namespace sigkit::internal {

/// Closed on destruction. errno survives the close: a reader's close cannot
/// lose data, and the reason of an earlier failure is the one to report.
class ReadStream {
public:
    explicit ReadStream(const char* path) : file_(std::fopen(path, "rb")) {}
    ~ReadStream() {
        if (file_) {
            const int saved = errno;
            std::fclose(file_);
            errno = saved;
        }
    }
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

}  // namespace sigkit::internal
