// Replays inputs through a fuzz target's entry function without libFuzzer,
// so that every build, whatever its compiler, runs the regression corpus
// and the seeds as an ordinary test.
//
// Usage: replay_<target> PATH...  where each PATH is an input file or a
// directory whose regular files are all inputs (in name order). A broken
// expectation aborts, naming the input on the line before.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

int replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.string().c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    std::size_t replayed = 0;
    for (int a = 1; a < argc; ++a) {
        const std::filesystem::path path(argv[a]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.' &&
                    entry.path().extension() != ".md") {
                    files.push_back(entry.path());
                }
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                if (replay(file) != 0) return 1;
                ++replayed;
            }
        } else if (std::filesystem::is_regular_file(path, error)) {
            if (replay(path) != 0) return 1;
            ++replayed;
        } else {
            std::fprintf(stderr, "no such file or directory: %s\n", argv[a]);
            return 1;
        }
    }
    std::printf("%zu inputs replayed without a fault\n", replayed);
    return 0;
}
