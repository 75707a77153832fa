#pragma once
// Helpers shared by the fuzz targets: a private scratch file that holds one
// input at a time, the checks that end a run with a report, and what a
// reader left in a record, compared field by field with what it should have
// left.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"

namespace fuzz {

/// A file of its own in the temporary directory ($TMPDIR, else /tmp),
/// created once with mkstemp and removed when the object goes away. Each
/// input is written over the previous one.
class ScratchFile {
public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const char* path() const { return path_.c_str(); }
    /// Replaces the contents with `size` bytes at `data`.
    void fill(const uint8_t* data, std::size_t size);
    /// The whole contents.
    std::vector<uint8_t> contents() const;

private:
    std::string path_;
    int fd_ = -1;
};

/// Reports a broken expectation and aborts, which the fuzzer records as a
/// crash with the input that caused it.
[[noreturn]] void fail(const char* what, const char* file, int line);

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

/// Little-endian fields of an input held in memory.
inline uint32_t u16_at(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t u32_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
/// The same bits taken as two's complement values.
inline int32_t s16_at(const uint8_t* p) {
    const uint32_t v = u16_at(p);
    return v < 0x8000u ? static_cast<int32_t>(v) : static_cast<int32_t>(v) - 0x10000;
}
inline int32_t s32_at(const uint8_t* p) {
    const uint32_t v = u32_at(p);
    return v < 0x80000000u ? static_cast<int32_t>(v) : static_cast<int32_t>(static_cast<int64_t>(v) - 0x100000000LL);
}
inline int32_t as_s32(uint32_t v) {
    return v < 0x80000000u ? static_cast<int32_t>(v) : static_cast<int32_t>(static_cast<int64_t>(v) - 0x100000000LL);
}
inline int32_t as_s16(uint32_t v) { return v < 0x8000u ? static_cast<int32_t>(v) : static_cast<int32_t>(v) - 0x10000; }
inline bool id_at(const uint8_t* p, const char* id) {
    return p[0] == static_cast<uint8_t>(id[0]) && p[1] == static_cast<uint8_t>(id[1]) &&
           p[2] == static_cast<uint8_t>(id[2]) && p[3] == static_cast<uint8_t>(id[3]);
}

/// What a reader left in its record, both channels of a stereo record
/// interleaved, or what it should have left.
struct Outcome {
    sigkit::Status status = sigkit::Status::ok;
    int32_t sample_rate = 0;
    int32_t bits_per_sample = 0;
    int32_t sample_count = 0;
    bool arrays_null = true;
    std::vector<double> samples;
};

/// Calls a mono or stereo reader on `path` with a record full of garbage,
/// checks the record's shape (arrays present unless the status leaves the
/// record empty), copies it and releases its arrays.
Outcome read_mono(sigkit::Status (*read)(sigkit::MonoSignal*, const char*), const char* path);
Outcome read_stereo(sigkit::Status (*read)(sigkit::StereoSignal*, const char*), const char* path);

/// True for the statuses after which a reader leaves its record empty.
bool leaves_record_empty(sigkit::Status status);

/// An expectation for a record left empty with `status`.
Outcome empty_outcome(sigkit::Status status);

/// Aborts unless `actual` is `expected`, field by field and sample by
/// sample (bit for bit: -0.0 is not 0.0).
void expect_outcome(const Outcome& actual, const Outcome& expected, const char* reader);

}  // namespace fuzz
