#include "output_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <unordered_set>

#include "console.hpp"

namespace sigkit_command {

namespace {

mode_t creation_mode = 0644;

// Temporary names keep at most this much of the final name, so that the
// name with its prefix and suffix stays under the usual 255-byte limit.
constexpr std::size_t kept_name_bytes = 200;
constexpr std::size_t random_part = 6;  // mkostemp's XXXXXX

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

void remember_creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    creation_mode = 0666 & ~mask;
}

PathState path_state(const std::string& path) {
    struct stat st;
    // Anything lstat cannot see (a missing folder, no permission) is left
    // to the creation of the temporary file, which reports the reason.
    if (::lstat(path.c_str(), &st) != 0) return PathState::absent;
    if (S_ISDIR(st.st_mode)) return PathState::folder;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return PathState::stream_device;
    return PathState::exists;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporary_prefix(const std::string& name) {
    return "." + name.substr(0, kept_name_bytes) + ".sigkit-";
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::create(const std::string& final_path, std::string* error) {
    abandon();
    const std::string folder = folder_of(final_path);
    const std::string pattern = folder + "/" + temporary_prefix(name_of(final_path)) + std::string(random_part, 'X');
    // A stale-file cleaner of another run may remove the new file between
    // its creation and the lock; then it is made again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = pattern;
        const int fd = ::mkostemp(&name[0], O_CLOEXEC);
        if (fd < 0) {
            *error = "cannot create a file in " + printable(folder) + ": " + system_message(errno);
            return false;
        }
        struct stat st;
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
            const int saved = errno;
            ::unlink(name.c_str());
            ::close(fd);
            *error = "cannot lock " + printable(name) + ": " + system_message(saved);
            return false;
        }
        if (st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // The lock lives with the open file, which the stream shares; the
        // second descriptor keeps it until the rename is done.
        lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        std::FILE* stream = lock_fd_ >= 0 && ::fchmod(fd, creation_mode) == 0 ? ::fdopen(fd, "wb") : nullptr;
        if (!stream) {
            const int saved = errno;
            ::unlink(name.c_str());
            ::close(fd);
            if (lock_fd_ >= 0) ::close(lock_fd_);
            lock_fd_ = -1;
            *error = "cannot prepare " + printable(name) + ": " + system_message(saved);
            return false;
        }
        stream_ = stream;
        temporary_path_ = name;
        final_path_ = final_path;
        return true;
    }
    *error = "cannot create a file in " + printable(folder) + ": it keeps being removed";
    return false;
}

OutputFile::Commit OutputFile::commit(bool replace, bool sync, std::string* error) {
    if (!stream_) {
        *error = "no file to commit";
        return Commit::failed;
    }
    int failure = 0;
    if (std::fflush(stream_) != 0 || ::fsync(fileno(stream_)) != 0) failure = errno;
    if (std::fclose(stream_) != 0 && failure == 0) failure = errno;
    stream_ = nullptr;
    if (failure != 0) {
        *error = "cannot write " + printable(final_path_) + ": " + system_message(failure);
        abandon();
        return Commit::failed;
    }
    int renamed = 0;
    if (replace) {
        renamed = std::rename(temporary_path_.c_str(), final_path_.c_str());
    } else {
        renamed = ::renameat2(AT_FDCWD, temporary_path_.c_str(), AT_FDCWD, final_path_.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link
            // fails just as well when the name is taken.
            renamed = ::link(temporary_path_.c_str(), final_path_.c_str());
            if (renamed == 0) ::unlink(temporary_path_.c_str());
        }
    }
    if (renamed != 0) {
        const int saved = errno;
        abandon();
        if (saved == EEXIST) return Commit::exists;
        *error = "cannot rename the finished file to " + printable(final_path_) + ": " + system_message(saved);
        return Commit::failed;
    }
    temporary_path_.clear();
    if (sync) sync_folder(folder_of(final_path_));
    abandon();  // releases the lock
    return Commit::done;
}

void OutputFile::abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
    temporary_path_.clear();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
}

int remove_stale_temporaries(const std::string& folder, const std::vector<std::string>& names) {
    std::unordered_set<std::string> prefixes;
    for (const std::string& name : names) prefixes.insert(temporary_prefix(name));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const int dir_fd = ::dirfd(dir);
    int removed = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= random_part || prefixes.count(name.substr(0, name.size() - random_part)) == 0) continue;
        const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat by_fd, by_name;
        // A free lock means the writer is gone: a live one holds it until
        // its rename. The name must still be the file that was locked.
        if (::fstat(fd, &by_fd) == 0 && S_ISREG(by_fd.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 && same_file(by_fd, by_name) &&
            ::unlinkat(dir_fd, name.c_str(), 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

std::FILE* open_stream_device(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + printable(path) + ": " + system_message(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) || ::isatty(fd)) {
        ::close(fd);
        *error = printable(path) + " is a terminal or changed while it was opened; not written";
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        *error = "cannot open " + printable(path) + ": " + system_message(errno);
        ::close(fd);
    }
    return stream;
}

}  // namespace sigkit_command
