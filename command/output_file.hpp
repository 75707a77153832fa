#pragma once
// Writing an output so that its final name only ever holds a complete
// file.
//
// The bytes go to a temporary file in the final name's folder, named
// ".<name>.sigkit-XXXXXX" (XXXXXX random), created exclusively (O_EXCL: a
// name that exists, a planted symlink included, is never opened) with
// mode 0600, then given the usual mode (0666 less the umask). While it is
// written its creator holds an exclusive lock (flock) on it. commit()
// flushes it to the disk (fsync), renames it to the final name (without
// replacing an existing file unless asked) and syncs the folder (a batch
// syncs its folder once, after its last rename), so a process killed at
// any moment leaves either no file under the final name or the complete
// one. A temporary file of a process that was killed
// stays behind; remove_stale_temporaries removes those whose lock is free
// (their writer is gone).

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace sigkit_command {

/// Reads the process's umask for the modes of new files. Call once, before
/// other threads start (reading the umask means setting it for a moment).
void remember_creation_mode();

/// What is under a path that an output is to take.
enum class PathState {
    absent,         ///< nothing: write a new file
    exists,         ///< a file, a symlink (never followed) or anything else to replace only when asked
    stream_device,  ///< a character device or a FIFO, itself, not through a symlink: written in place
    folder,         ///< a folder: an output cannot take its name
};
PathState path_state(const std::string& path);

/// The folder part of `path` ("." for a bare name) and the name part.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);

/// The start of the temporary names for final name `name`:
/// "." + name (its first 200 bytes) + ".sigkit-".
std::string temporary_prefix(const std::string& name);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  ///< an output not committed is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// Creates the temporary file for `final_path`. False with *error set
    /// (the system's reason) when it cannot.
    bool create(const std::string& final_path, std::string* error);

    /// The temporary file as a stream, for writing.
    std::FILE* stream() const { return stream_; }

    enum class Commit { done, exists, failed };
    /// Flushes, syncs and closes the temporary file, then renames it to the
    /// final name: over an existing file when `replace`, otherwise `exists`
    /// if one appeared meanwhile (the temporary file is then removed).
    /// `failed` with *error set; the temporary file is removed. The folder
    /// is synced after the rename when `sync_folder`.
    Commit commit(bool replace, bool sync_folder, std::string* error);

    /// Closes and removes the temporary file (nothing once committed).
    void abandon();

private:
    std::string final_path_;
    std::string temporary_path_;
    std::FILE* stream_ = nullptr;
    int lock_fd_ = -1;  ///< a second descriptor of the temporary file, holding its lock
};

/// Makes the renames done in `folder` durable (fsync of the folder). Best
/// effort: some file systems cannot sync a folder, and the files' own bytes
/// are synced before their rename.
void sync_folder(const std::string& folder);

/// Removes, in `folder`, the temporary files of the final names `names`
/// that no running writer holds, and says how many went.
int remove_stale_temporaries(const std::string& folder, const std::vector<std::string>& names);

/// Opens a character device or FIFO at `path` for writing, without
/// following a symlink and without making it the controlling terminal.
/// Null with *error set on failure.
std::FILE* open_stream_device(const std::string& path, std::string* error);

}  // namespace sigkit_command
