// Every reader, in a child process whose address space is limited to what
// it already uses plus 32 MiB, given a file whose samples need more than
// that: out_of_memory and an empty record, never a crash. The files are
// sparse, so they cost no disk.
//
// AddressSanitizer reserves terabytes of address space for itself, so an
// address-space limit cannot work under it: the test skips itself there.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "sigkit/wav/wav.hpp"
#include "tests/support/files.hpp"
#include "tests/support/memory_limit.hpp"
#include "tests/support/wav_bytes.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define SIGKIT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIGKIT_UNDER_ASAN 1
#endif
#endif

namespace {

#ifdef SIGKIT_UNDER_ASAN
TEST(OutOfMemory, EveryReaderReportsItWithAnEmptyRecord) {
    GTEST_SKIP() << "an address-space limit cannot work under AddressSanitizer";
}
#else
using sigkit::Status;
using test_support::Bytes;

constexpr std::size_t headroom = std::size_t{32} << 20;
constexpr std::size_t data_bytes = std::size_t{48} << 20;

/// Runs `read` in a child limited to its present address space plus
/// `headroom`; the child's exit code is 0 when it returned out_of_memory
/// and left the record empty, 2 for another status, 3 for a record that
/// is not empty.
int run_limited(const std::function<int()>& read) {
    return test_support::run_with_address_space_headroom(headroom, read);
}

template <class Record, Status (*Read)(Record*, const char*)>
std::function<int()> reader(const std::string& path, bool (*empty)(const Record&)) {
    return [path, empty] {
        Record r{};
        const Status status = Read(&r, path.c_str());
        if (status != Status::out_of_memory) return 2;
        return empty(r) ? 0 : 3;
    };
}

bool mono_empty(const sigkit::MonoSignal& s) { return s.sample_count == 0 && !s.samples && s.sample_rate == 0; }
bool stereo_empty(const sigkit::StereoSignal& s) { return s.sample_count == 0 && !s.left && !s.right; }
bool multi_empty(const sigkit::MultiSignal& s) { return s.frame_count == 0 && !s.samples && s.channel_count == 0; }

/// A file of `header` followed by `data_size` zero bytes, the header's
/// count field at `count_at` (if any) set to `count`.
std::string sparse_file(const test_support::TempDir& dir, const char* name, Bytes header, std::size_t count_at,
                        uint32_t count) {
    if (count_at) test_support::set_le(&header, count_at, count, 4);
    const std::string path = dir.file(name);
    test_support::write_file(path, header);
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(header.size() + data_bytes)), 0);
    return path;
}

TEST(OutOfMemory, EveryReaderReportsItWithAnEmptyRecord) {
    test_support::TempDir dir;
    // The writers' headers for empty files; the sizes are set to the data.
    auto header_of = [&](auto write) {
        write(dir.file("h.wav").c_str());
        return test_support::read_file(dir.file("h.wav"));
    };
    const Bytes pcm16 = header_of([](const char* p) {
        sigkit::MonoSignal s{8000, 16, 0, nullptr};
        return sigkit::write_pcm16_mono(&s, p);
    });
    const Bytes pcm16_stereo = header_of([](const char* p) {
        sigkit::StereoSignal s{8000, 16, 0, nullptr, nullptr};
        return sigkit::write_pcm16_stereo(&s, p);
    });
    const Bytes pcm8 = header_of([](const char* p) {
        sigkit::MonoSignal s{8000, 8, 0, nullptr};
        return sigkit::write_pcm8_mono(&s, p);
    });
    const Bytes pcm8_stereo = header_of([](const char* p) {
        sigkit::StereoSignal s{8000, 8, 0, nullptr, nullptr};
        return sigkit::write_pcm8_stereo(&s, p);
    });
    const Bytes mulaw = header_of([](const char* p) {
        sigkit::MonoSignal s{8000, 16, 0, nullptr};
        return sigkit::write_mulaw_mono(&s, p);
    });
    const Bytes alaw = header_of([](const char* p) {
        sigkit::MonoSignal s{8000, 16, 0, nullptr};
        return sigkit::write_alaw_mono(&s, p);
    });
    const Bytes ima = header_of([](const char* p) {
        sigkit::MonoSignal s{8000, 16, 0, nullptr};
        return sigkit::write_ima_adpcm_mono(&s, p);
    });
    const uint32_t n = static_cast<uint32_t>(data_bytes);
    struct Case {
        const char* name;
        std::function<int()> read;
    };
    using sigkit::MonoSignal;
    using sigkit::StereoSignal;
    const Case cases[] = {
        {"read_pcm16_mono", reader<MonoSignal, sigkit::read_pcm16_mono>(sparse_file(dir, "a.wav", pcm16, 40, n), mono_empty)},
        {"read_pcm16_stereo",
         reader<StereoSignal, sigkit::read_pcm16_stereo>(sparse_file(dir, "b.wav", pcm16_stereo, 40, n), stereo_empty)},
        {"read_pcm8_mono", reader<MonoSignal, sigkit::read_pcm8_mono>(sparse_file(dir, "c.wav", pcm8, 40, n), mono_empty)},
        {"read_pcm8_stereo",
         reader<StereoSignal, sigkit::read_pcm8_stereo>(sparse_file(dir, "d.wav", pcm8_stereo, 40, n), stereo_empty)},
        {"read_mulaw_mono", reader<MonoSignal, sigkit::read_mulaw_mono>(sparse_file(dir, "e.wav", mulaw, 46, n), mono_empty)},
        {"read_alaw_mono", reader<MonoSignal, sigkit::read_alaw_mono>(sparse_file(dir, "f.wav", alaw, 46, n), mono_empty)},
        // 48 MiB of blocks hold 96 Mi samples: the count is set to them.
        {"read_ima_adpcm_mono",
         reader<MonoSignal, sigkit::read_ima_adpcm_mono>(
             [&] {
                 Bytes h = ima;
                 test_support::set_le(&h, 56, n, 4);
                 return sparse_file(dir, "g.wav", h, 48, n / 256 * 505);
             }(),
             mono_empty)},
        {"read_wav", reader<sigkit::MultiSignal, sigkit::read_wav>(sparse_file(dir, "h2.wav", pcm16, 40, n), multi_empty)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_limited(c.read), 0);
    }
}
#endif

}  // namespace
