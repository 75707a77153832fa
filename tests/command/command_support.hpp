#pragma once
// Helpers of the command's tests: running `sigkit`, writing and reading
// WAV files through the library, and libsndfile as the independent reader
// of every output.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/support/process.hpp"

namespace command_test {

using test_support::ProcessOptions;
using test_support::ProcessResult;

/// The command under test.
std::string sigkit_path();

/// Runs `sigkit args...`.
ProcessResult run_sigkit(const std::vector<std::string>& args, const ProcessOptions& options = {});

/// Exit status 0 and nothing on standard error.
::testing::AssertionResult succeeded(const ProcessResult& r);

/// Exit status `code` and exactly one line on standard error that holds
/// each of `parts`; nothing on standard output.
::testing::AssertionResult failed_with(const ProcessResult& r, int code, const std::vector<std::string>& parts);

/// A decoded WAV file.
struct Decoded {
    int32_t rate = 0;
    int32_t channels = 0;
    std::vector<double> samples;  ///< interleaved
};

/// write_wav of `samples` (interleaved); a test failure when it fails.
void write_signal(const std::string& path, const std::vector<double>& samples, int32_t channels, int32_t rate,
                  sigkit::SampleEncoding encoding);

/// read_wav of the file; a test failure unless it reads whole.
Decoded read_signal(const std::string& path);

/// The bytes write_wav writes for these samples; with `dither`, those of
/// the library's writer with that dither (the command's default seed).
std::vector<unsigned char> write_wav_bytes(const std::vector<double>& samples, int32_t channels, int32_t rate,
                                           sigkit::SampleEncoding encoding,
                                           sigkit::Dither dither = sigkit::Dither::none);

/// Same length and the same bits, sample by sample.
bool same_doubles(const std::vector<double>& a, const std::vector<double>& b);

/// Sines at a few frequencies under -1 .. 1 plus a little noise, a
/// different mix on each channel.
std::vector<double> test_tones(int64_t frames, int32_t channels, int32_t rate);

/// libsndfile opens the file and reads it to exactly `expected`: rate,
/// channels, frame count and every sample's bits.
::testing::AssertionResult sndfile_reads_as(const std::string& path, const Decoded& expected);

/// Writes `samples` with libsndfile in its MS ADPCM WAV encoding.
void sndfile_write_ms_adpcm(const std::string& path, const std::vector<short>& samples, int channels, int rate);

/// The names in a folder, sorted, "." and ".." left out.
std::vector<std::string> folder_names(const std::string& folder);

}  // namespace command_test

/// Skips a test that needs libsndfile on a build without it.
#ifdef SIGKIT_TEST_SNDFILE
#define NEEDS_SNDFILE() (void)0
#else
#define NEEDS_SNDFILE() \
    GTEST_SKIP() << "libsndfile was not found when this build was configured; install libsndfile1-dev"
#endif
