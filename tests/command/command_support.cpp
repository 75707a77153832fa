/*
 * Starts the sigkit program as a child process and judges its exit status and streams, and builds
 * the signals and files that its results are compared with. Samples travel as interleaved doubles:
 * generated tones are written through the library, and decoded files come back as Decoded values
 * for a bit-exact comparison. Checks that return an AssertionResult leave the verdict to the
 * calling test, while the file helpers record failures themselves. The libsndfile functions have
 * real bodies only when SIGKIT_TEST_SNDFILE is defined, and otherwise fail.
 */
#include "tests/command/command_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "tests/support/files.hpp"

#ifdef SIGKIT_TEST_SNDFILE
#include <sndfile.h>
#endif

namespace command_test {

std::string sigkit_path() { return SIGKIT_COMMAND; }

ProcessResult run_sigkit(const std::vector<std::string>& args, const ProcessOptions& options) {
    // The program's own path goes first, so callers pass only what follows it on the command line.
    std::vector<std::string> argv = {sigkit_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run_process(argv, options);
}

::testing::AssertionResult succeeded(const ProcessResult& r) {
    // A run that exits 0 but prints a warning does not pass; tests that expect a warning compare
    // exit_code and err themselves.
    if (r.exit_code == 0 && r.err.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit " << r.exit_code << " (signal " << r.signal << "), stderr: " << r.err;
}

::testing::AssertionResult failed_with(const ProcessResult& r, int code, const std::vector<std::string>& parts) {
    if (r.exit_code != code) {
        return ::testing::AssertionFailure() << "exit " << r.exit_code << ", not " << code << "; stderr: " << r.err;
    }
    if (!r.out.empty()) return ::testing::AssertionFailure() << "standard output: " << r.out;
    // The empty test must come first, since back() on an empty string is undefined. One newline in
    // all, in last place, means one line: "a\n" passes, "a" and "a\nb\n" do not.
    if (r.err.empty() || r.err.back() != '\n' || std::count(r.err.begin(), r.err.end(), '\n') != 1) {
        return ::testing::AssertionFailure() << "not one line on standard error: " << r.err;
    }
    for (const std::string& part : parts) {
        if (r.err.find(part) == std::string::npos) {
            return ::testing::AssertionFailure() << "'" << part << "' missing from: " << r.err;
        }
    }
    return ::testing::AssertionSuccess();
}

void write_signal(const std::string& path, const std::vector<double>& samples, int32_t channels, int32_t rate,
                  sigkit::SampleEncoding encoding) {
    // The signal borrows the vector's memory, and the cast is there because its sample pointer is
    // not const. The frame count is a whole division, so channels must not be 0: 10000 samples on
    // 2 channels make 5000 frames.
    const sigkit::MultiSignal s{rate, 0, channels, static_cast<int64_t>(samples.size()) / channels,
                                const_cast<double*>(samples.data())};
    // ASSERT_EQ returns from this helper only; the calling test runs on after a failure.
    ASSERT_EQ(sigkit::write_wav(&s, path.c_str(), encoding), sigkit::Status::ok) << path;
}

Decoded read_signal(const std::string& path) {
    sigkit::SignalHolder<sigkit::MultiSignal> s;
    const sigkit::Status st = sigkit::read_wav(s.get(), path.c_str());
    // ASSERT macros need a void function, so a failed read is recorded here and the function still
    // returns a Decoded.
    EXPECT_EQ(st, sigkit::Status::ok) << path << ": " << sigkit::status_message(st);
    Decoded d;
    d.rate = s->sample_rate;
    d.channels = s->channel_count;
    // Copied out because s ends with this function; the length is frames times channels.
    d.samples.assign(s->samples, s->samples + s->frame_count * s->channel_count);
    return d;
}

std::vector<unsigned char> write_wav_bytes(const std::vector<double>& samples, int32_t channels, int32_t rate,
                                           sigkit::SampleEncoding encoding, sigkit::Dither dither) {
    test_support::TempDir dir;
    if (dither == sigkit::Dither::none) {
        write_signal(dir.file("expected.wav"), samples, channels, rate, encoding);
    } else {
        const sigkit::MultiSignal signal{rate, 0, channels, static_cast<int64_t>(samples.size() / channels),
                                         const_cast<double*>(samples.data())};
        sigkit::AudioWriteOptions options;
        options.dither = dither;
        EXPECT_EQ(sigkit::write_audio(&signal, dir.file("expected.wav").c_str(), sigkit::AudioFormat::wav, encoding,
                                      options),
                  sigkit::Status::ok);
    }
    return test_support::read_file(dir.file("expected.wav"));
}

bool same_doubles(const std::vector<double>& a, const std::vector<double>& b) {
    // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, unlike ==. Empty vectors
    // skip memcmp, whose pointers must not be null even for length 0.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

std::vector<double> test_tones(int64_t frames, int32_t channels, int32_t rate) {
    // The fixed seed gives each call the same noise, so equal arguments give equal samples.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.01, 0.01);
    std::vector<double> x;
    x.reserve(static_cast<std::size_t>(frames * channels));
    const double tau = 6.283185307179586;
    for (int64_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        for (int32_t c = 0; c < channels; ++c) {
            // The peak stays within 0.3 + 0.2 + 0.2 + 0.01 = 0.71. At 44100 Hz, channel 0 has 440,
            // 7497 and 18081 Hz, and channel 1 has 880, 7497 and 17981 Hz. Noise is drawn once per
            // sample in interleaved order.
            x.push_back(0.3 * std::sin(tau * (440.0 * (c + 1)) * t) + 0.2 * std::sin(tau * (rate * 0.17) * t) +
                        0.2 * std::sin(tau * (rate * 0.41 - 100.0 * c) * t) + noise(random));
        }
    }
    return x;
}

::testing::AssertionResult sndfile_reads_as(const std::string& path, const Decoded& expected) {
#ifdef SIGKIT_TEST_SNDFILE
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // With no handle to ask, the null argument fetches the error of the failed open.
    if (!file) return ::testing::AssertionFailure() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
    std::vector<double> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_double(file, samples.data(), info.frames);
    // Closed before the comparisons, so none of the returns below leaves the file open.
    sf_close(file);
    if (info.samplerate != expected.rate || info.channels != expected.channels) {
        return ::testing::AssertionFailure() << "libsndfile: " << info.samplerate << " Hz, " << info.channels
                                             << " channels; expected " << expected.rate << ", " << expected.channels;
    }
    // A short read leaves zeros at the end of the buffer, which could equal expected silence, so
    // the count read is checked too.
    if (got != info.frames || !same_doubles(samples, expected.samples)) {
        std::ostringstream first;
        // Only the common length is searched; if one signal is a prefix of the other, the message
        // gives just the two sizes.
        for (std::size_t i = 0; i < std::min(samples.size(), expected.samples.size()); ++i) {
            if (std::memcmp(&samples[i], &expected.samples[i], sizeof(double)) != 0) {
                first << "; first difference at sample " << i << ": " << samples[i] << " vs " << expected.samples[i];
                break;
            }
        }
        return ::testing::AssertionFailure() << "libsndfile read " << samples.size() << " samples, expected "
                                             << expected.samples.size() << first.str();
    }
    return ::testing::AssertionSuccess();
#else
    (void)path;
    (void)expected;
    return ::testing::AssertionFailure() << "built without libsndfile";
#endif
}

void sndfile_write_ms_adpcm(const std::string& path, const std::vector<short>& samples, int channels, int rate) {
#ifdef SIGKIT_TEST_SNDFILE
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // This call counts single samples, not frames, hence the comparison with the vector's size.
    // EXPECT lets the close below run even after a short write.
    EXPECT_EQ(sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    EXPECT_EQ(sf_close(file), 0);
#else
    (void)path;
    (void)samples;
    (void)channels;
    (void)rate;
    FAIL() << "built without libsndfile";
#endif
}

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error code overload, a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace command_test
