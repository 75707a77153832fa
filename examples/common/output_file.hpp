#pragma once
// How the example programs put their output in place: written under a
// temporary name in the output's folder and renamed over the output's name
// only when complete, so a failure never leaves a partial file there, nor
// destroys the file that was there (which may be the input itself). A
// device or a FIFO named as the output (/dev/null, a pipe made with mkfifo)
// is written in place: renaming over it would replace it with a plain file.

#include <sigkit/sigkit.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#define SIGKIT_EXAMPLES_RENAME_INTO_PLACE 1
#endif

namespace examples {

/// Writes a WAV file at the path it is given.
using WavWrite = std::function<sigkit::Status(const char* path)>;

/// The reason for a failed write: the system's for open and write failures,
/// else the library's.
inline std::string write_failure(sigkit::Status status, int error_number) {
    if ((status == sigkit::Status::open_failed || status == sigkit::Status::write_failed) && error_number != 0) {
        return std::strerror(error_number);
    }
    return sigkit::status_message(status);
}

/// Writes the output at `path` with `write`, as described above. True when
/// it is in place; false with the reason in `*failure`.
inline bool write_output(const std::string& path, const WavWrite& write, std::string* failure) {
#ifdef SIGKIT_EXAMPLES_RENAME_INTO_PLACE
    struct stat st;
    const bool special = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (!special) {
        const std::size_t slash = path.rfind('/');
        std::string temporary = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
                                ".wav-example-XXXXXX";
        const int descriptor = mkstemp(&temporary[0]);
        if (descriptor < 0) {
            *failure = std::strerror(errno);
            return false;
        }
        // mkstemp makes the file private; the output gets the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
        close(descriptor);
        const sigkit::Status status = write(temporary.c_str());
        const int reason = errno;
        if (status != sigkit::Status::ok) {
            std::remove(temporary.c_str());
            *failure = write_failure(status, reason);
            return false;
        }
        if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            *failure = std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
        return true;
    }
#endif
    errno = 0;
    const sigkit::Status status = write(path.c_str());
    if (status != sigkit::Status::ok) {
        *failure = write_failure(status, errno);
        return false;
    }
    return true;
}

}  // namespace examples
