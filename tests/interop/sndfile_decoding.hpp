#pragma once
// What libsndfile decodes a file to, files libsndfile writes, and the
// comparison with sigkit's record, for the interop tests of the formats read
// through read_audio.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigkit/core/signal.hpp"

namespace sndfile_decoding {

/// Every frame of the file as libsndfile decodes it to doubles (a test
/// failure when it cannot open the file or reads short).
inline std::vector<double> sndfile_doubles(const std::string& path, SF_INFO* info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return {};
    std::vector<double> values(static_cast<std::size_t>(info->frames * info->channels));
    EXPECT_EQ(sf_readf_double(file, values.data(), info->frames), info->frames);
    sf_close(file);
    return values;
}

/// A file libsndfile writes from interleaved doubles (`format` is its major
/// format | subtype), clipping values past full scale as it offers to.
inline ::testing::AssertionResult sndfile_write_doubles(const std::string& path, int format, int rate, int channels,
                                                        const std::vector<double>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return ::testing::AssertionFailure() << "libsndfile cannot create it: " << sf_strerror(nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    const sf_count_t put = sf_writef_double(file, interleaved.data(), frames);
    const int closed = sf_close(file);
    if (put != frames || closed != 0) {
        return ::testing::AssertionFailure() << "libsndfile wrote " << put << " of " << frames << " frames";
    }
    return ::testing::AssertionSuccess();
}

/// The same doubles, bit for bit, in the same number.
inline bool same(const std::vector<double>& a, const sigkit::MultiSignal& b) {
    const std::size_t n = static_cast<std::size_t>(b.frame_count * b.channel_count);
    return a.size() == n && (n == 0 || std::memcmp(a.data(), b.samples, n * sizeof(double)) == 0);
}

}  // namespace sndfile_decoding
