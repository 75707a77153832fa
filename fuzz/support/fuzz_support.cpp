#include "fuzz/support/fuzz_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

ScratchFile::ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/sigkit-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
        std::fprintf(stderr, "cannot create a scratch file from %s: %s\n", pattern.c_str(), std::strerror(errno));
        std::abort();
    }
    path_ = name.data();
}

ScratchFile::~ScratchFile() {
    close(fd_);
    unlink(path_.c_str());
}

void ScratchFile::fill(const uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) fail("the scratch file can be emptied", __FILE__, __LINE__);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) fail("the scratch file can be written", __FILE__, __LINE__);
        done += static_cast<std::size_t>(put);
    }
}

std::vector<uint8_t> ScratchFile::contents() const {
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t got = pread(fd_, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("the scratch file can be read", __FILE__, __LINE__);
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), chunk, chunk + got);
        at += got;
    }
}

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: expectation failed: %s\n", file, line, what);
    std::abort();
}

bool leaves_record_empty(sigkit::Status status) {
    using sigkit::Status;
    switch (status) {
        case Status::open_failed:
        case Status::header_truncated:
        case Status::unexpected_layout:
        case Status::invalid_header:
        case Status::out_of_memory:
        case Status::invalid_signal:
        case Status::unsupported_encoding:
        case Status::not_seekable:
        case Status::invalid_argument:
            return true;
        case Status::ok:
        case Status::read_failed:  // keeps the samples read before the error
        case Status::data_truncated:
        case Status::too_large:
        case Status::write_failed:
        case Status::format_mismatch:
            return false;
        default:  // the argument and filter statuses, which no reader gives for a file
            return true;
    }
}

Outcome empty_outcome(sigkit::Status status) {
    Outcome o;
    o.status = status;
    return o;
}

namespace {

double garbage[1];

void check_shape(const Outcome& o, bool arrays_null, const char* reader) {
    if (o.status == sigkit::Status::read_failed) return;  // empty or not, depending on where it failed
    if (leaves_record_empty(o.status)) {
        if (o.sample_rate != 0 || o.bits_per_sample != 0 || o.sample_count != 0 || !arrays_null) {
            std::fprintf(stderr, "%s: status %s but the record is not empty\n", reader,
                         sigkit::status_message(o.status));
            std::abort();
        }
    } else if (o.sample_count < 0 || arrays_null) {
        std::fprintf(stderr, "%s: status %s with count %d and %s arrays\n", reader, sigkit::status_message(o.status),
                     o.sample_count, arrays_null ? "missing" : "present");
        std::abort();
    }
}

}  // namespace

Outcome read_mono(sigkit::Status (*read)(sigkit::MonoSignal*, const char*), const char* path) {
    sigkit::MonoSignal s{-7, -7, -7, garbage};  // every field must be overwritten
    Outcome o;
    o.status = read(&s, path);
    o.sample_rate = s.sample_rate;
    o.bits_per_sample = s.bits_per_sample;
    o.sample_count = s.sample_count;
    o.arrays_null = s.samples == nullptr;
    if (s.samples == garbage) fail("the reader overwrote the samples pointer", __FILE__, __LINE__);
    check_shape(o, o.arrays_null, "mono reader");
    if (s.sample_count > 0) o.samples.assign(s.samples, s.samples + s.sample_count);
    std::free(s.samples);
    return o;
}

Outcome read_stereo(sigkit::Status (*read)(sigkit::StereoSignal*, const char*), const char* path) {
    sigkit::StereoSignal s{-7, -7, -7, garbage, garbage};
    Outcome o;
    o.status = read(&s, path);
    o.sample_rate = s.sample_rate;
    o.bits_per_sample = s.bits_per_sample;
    o.sample_count = s.sample_count;
    if (s.left == garbage || s.right == garbage) fail("the reader overwrote both channel pointers", __FILE__, __LINE__);
    if ((s.left == nullptr) != (s.right == nullptr)) fail("both channels present or both absent", __FILE__, __LINE__);
    o.arrays_null = s.left == nullptr;
    check_shape(o, o.arrays_null, "stereo reader");
    for (int32_t i = 0; i < s.sample_count; ++i) {
        o.samples.push_back(s.left[i]);
        o.samples.push_back(s.right[i]);
    }
    std::free(s.left);
    std::free(s.right);
    return o;
}

void expect_outcome(const Outcome& actual, const Outcome& expected, const char* reader) {
    const bool same_samples =
        actual.samples.size() == expected.samples.size() &&
        (actual.samples.empty() ||
         std::memcmp(actual.samples.data(), expected.samples.data(), actual.samples.size() * sizeof(double)) == 0);
    if (actual.status == expected.status && actual.sample_rate == expected.sample_rate &&
        actual.bits_per_sample == expected.bits_per_sample && actual.sample_count == expected.sample_count &&
        same_samples) {
        return;
    }
    std::fprintf(stderr,
                 "%s: got status \"%s\", rate %d, bits %d, count %d;\n"
                 "%*s expected \"%s\", rate %d, bits %d, count %d\n",
                 reader, sigkit::status_message(actual.status), actual.sample_rate, actual.bits_per_sample,
                 actual.sample_count, static_cast<int>(std::strlen(reader)), "",
                 sigkit::status_message(expected.status), expected.sample_rate, expected.bits_per_sample,
                 expected.sample_count);
    for (std::size_t i = 0; i < actual.samples.size() && i < expected.samples.size(); ++i) {
        if (std::memcmp(&actual.samples[i], &expected.samples[i], sizeof(double)) != 0) {
            std::fprintf(stderr, "first differing sample value %zu: got %.17g, expected %.17g\n", i,
                         actual.samples[i], expected.samples[i]);
            break;
        }
    }
    std::abort();
}

}  // namespace fuzz
