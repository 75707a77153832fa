#include "input_tree.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <sigkit/sigkit.hpp>

#include "console.hpp"

namespace sigkit_command {

namespace {

struct Skipped {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

bool walk(const std::string& folder, const std::string& relative, const Skipped& skip,
          std::vector<std::string>* files, std::string* error) {
    const std::string path = relative.empty() ? folder : folder + "/" + relative;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        *error = "cannot read the folder " + printable(path) + ": " + system_message(errno);
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    const int read_errno = errno;
    ::closedir(dir);
    if (read_errno != 0) {
        *error = "cannot read the folder " + printable(path) + ": " + system_message(read_errno);
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string inside = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        if (::lstat((folder + "/" + inside).c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            if (skip.known && st.st_dev == skip.device && st.st_ino == skip.inode) continue;
            if (!walk(folder, inside, skip, files, error)) return false;
            continue;
        }
        sigkit::AudioFormat format;
        if (sigkit::audio_format_from_extension(name.c_str(), &format)) files->push_back(inside);
    }
    return true;
}

}  // namespace

bool list_audio_files(const std::string& folder, const std::string& skip, std::vector<std::string>* files,
                      std::string* error) {
    Skipped skipped;
    struct stat st;
    if (!skip.empty() && ::stat(skip.c_str(), &st) == 0) {
        skipped = {true, st.st_dev, st.st_ino};
    }
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return walk(root, "", skipped, files, error);
}

}  // namespace sigkit_command
