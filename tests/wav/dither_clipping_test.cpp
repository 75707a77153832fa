// The writers' dither option and their count of clamped samples.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sigkit/core/signal_holder.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"
#include "tests/support/files.hpp"

namespace {

using sigkit::Status;
using sigkit::SampleEncoding;

constexpr double pi = 3.14159265358979323846;

// Writes `samples` in blocks of at most `most` frames (0: one call) and
// returns the file's bytes; the writer's clamp counts go to *clipped.
test_support::Bytes write_blocks(const std::string& path, const std::vector<double>& samples, int32_t channels,
                                 SampleEncoding encoding, sigkit::Dither dither, int64_t most, uint32_t seed = 1,
                                 std::vector<int64_t>* clipped = nullptr, double* peak = nullptr) {
    sigkit::WavWriter writer;
    sigkit::WavWriterOptions options;
    options.dither = dither;
    EXPECT_EQ(writer.open(path.c_str(), encoding, 48000, channels, options), Status::ok);
    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    std::mt19937 random(seed);
    for (int64_t at = 0; at < frames;) {
        const int64_t n = most == 0 ? frames : std::min<int64_t>(frames - at, std::uniform_int_distribution<int64_t>(0, most)(random));
        EXPECT_EQ(writer.write(samples.data() + at * channels, n), Status::ok);
        at += n;
    }
    if (clipped) {
        clipped->clear();
        for (int32_t c = 0; c < channels; ++c) clipped->push_back(writer.clipped_samples(c));
        clipped->push_back(writer.clipped_samples());
    }
    if (peak) *peak = writer.input_peak();
    EXPECT_EQ(writer.close(), Status::ok);
    return test_support::read_file(path);
}

std::vector<double> read_back(const std::string& path) {
    sigkit::SignalHolder<sigkit::MultiSignal> in;
    EXPECT_EQ(sigkit::read_wav(in.get(), path.c_str()), Status::ok);
    return std::vector<double>(in->samples, in->samples + in->frame_count * in->channel_count);
}

// The power of bin k of an n-point DFT of x, per sample squared.
double bin_power(const std::vector<double>& x, int64_t k) {
    const int64_t n = static_cast<int64_t>(x.size());
    double re = 0, im = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double phase = 2.0 * pi * static_cast<double>((k * i) % n) / static_cast<double>(n);
        re += x[i] * std::cos(phase);
        im -= x[i] * std::sin(phase);
    }
    return (re * re + im * im) / static_cast<double>(n) / static_cast<double>(n);
}

// A sine of 3 LSB at 1 kHz (48 samples a period) written to 16 bits: plain
// rounding leaves an error that repeats with the sine, all of it in the
// harmonics; with dither the harmonics sink into a flat noise floor, and
// the error has the power of TPDF dither plus rounding, LSB^2 / 4.
TEST(WriterDither, LowLevelSineLosesItsHarmonics) {
    test_support::TempDir dir;
    const int64_t n = 48000;
    const double lsb = 1.0 / 32768.0;
    std::vector<double> sine(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) sine[i] = 3.0 * lsb * std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / 48000.0);

    for (sigkit::Dither dither : {sigkit::Dither::none, sigkit::Dither::tpdf}) {
        const std::string path = dir.file("sine.wav");
        write_blocks(path, sine, 1, SampleEncoding::pcm_s16, dither, 0);
        const std::vector<double> out = read_back(path);
        ASSERT_EQ(out.size(), sine.size());
        std::vector<double> error(sine.size());
        double power = 0.0;
        for (std::size_t i = 0; i < sine.size(); ++i) {
            error[i] = out[i] - sine[i];
            power += error[i] * error[i];
        }
        power /= static_cast<double>(n) * lsb * lsb;  // in LSB^2

        // Harmonics 2 .. 10 of 1 kHz (bins of 1 Hz), against the floor of
        // 64 bins between them.
        double harmonic = 0.0;
        for (int64_t h = 2; h <= 10; ++h) harmonic = std::max(harmonic, bin_power(error, 1000 * h));
        double floor = 0.0;
        for (int64_t k = 0; k < 64; ++k) floor += bin_power(error, 1237 + 137 * k);
        floor /= 64;
        // White noise of power P spreads P / n over each bin.
        const double white = power * lsb * lsb / static_cast<double>(n);
        if (dither == sigkit::Dither::none) {
            EXPECT_GT(harmonic, 1000.0 * white);
            EXPECT_LT(floor, 0.1 * white);  // the error sits in the harmonics, not between them
        } else {
            EXPECT_NEAR(power, 0.25, 0.01);
            EXPECT_NEAR(floor / white, 1.0, 0.3);
            EXPECT_LT(harmonic, 10.0 * white);
        }
    }
}

// The dither depends on the frame's place in the file only: any cut into
// blocks gives the same bytes, for every linear PCM encoding, and the
// encodings without dither are written as without the option.
TEST(WriterDither, SameBytesForAnyPartition) {
    test_support::TempDir dir;
    const int32_t channels = 3;
    std::vector<double> samples;
    for (int64_t i = 0; i < 5000; ++i) {
        for (int32_t c = 0; c < channels; ++c) samples.push_back(0.3 * std::sin(0.001 * static_cast<double>(i * (c + 1))));
    }
    for (SampleEncoding encoding : {SampleEncoding::pcm_u8, SampleEncoding::pcm_s16, SampleEncoding::pcm_s24, SampleEncoding::pcm_s32}) {
        const test_support::Bytes whole =
            write_blocks(dir.file("a.wav"), samples, channels, encoding, sigkit::Dither::tpdf, 0);
        const test_support::Bytes plain =
            write_blocks(dir.file("b.wav"), samples, channels, encoding, sigkit::Dither::none, 0);
        EXPECT_NE(whole, plain);
        for (int64_t most : {1, 17, 1000}) {
            EXPECT_EQ(write_blocks(dir.file("c.wav"), samples, channels, encoding, sigkit::Dither::tpdf, most, 9),
                      whole)
                << sigkit::sample_encoding_name(encoding) << " in blocks up to " << most;
        }
    }
    for (SampleEncoding encoding : {SampleEncoding::float32, SampleEncoding::float64, SampleEncoding::mulaw, SampleEncoding::alaw}) {
        EXPECT_EQ(write_blocks(dir.file("d.wav"), samples, channels, encoding, sigkit::Dither::tpdf, 100),
                  write_blocks(dir.file("e.wav"), samples, channels, encoding, sigkit::Dither::none, 0))
            << sigkit::sample_encoding_name(encoding);
    }
}

// Every encoding that clamps counts its clamps per channel: full scale +1
// is one code past the top, -1 is the bottom code, NaN is not counted;
// floats never clamp. The peak is the largest |x| given.
TEST(WriterClipping, CountsPerChannel) {
    test_support::TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two channels: the first meets +1, -1.5, +2 and a NaN, the second -1
    // and 1 - 2^-9, which rounds past the top code of 8 bits only.
    const std::vector<double> samples = {1.0, 0.5,  -1.0, -1.0, -1.5, 0.0,
                                         2.0, 0.25, nan,  0.0,  0.5,  1.0 - std::ldexp(1.0, -9)};
    struct Case {
        SampleEncoding encoding;
        int64_t first, second;
    };
    const Case cases[] = {{SampleEncoding::pcm_u8, 3, 1},  {SampleEncoding::pcm_s16, 3, 0}, {SampleEncoding::pcm_s24, 3, 0},
                          {SampleEncoding::pcm_s32, 3, 0}, {SampleEncoding::mulaw, 3, 0},   {SampleEncoding::alaw, 3, 0},
                          {SampleEncoding::float32, 0, 0}, {SampleEncoding::float64, 0, 0}};
    for (const Case& c : cases) {
        std::vector<int64_t> clipped;
        double peak = 0.0;
        write_blocks(dir.file("clip.wav"), samples, 2, c.encoding, sigkit::Dither::none, 2, 1, &clipped, &peak);
        EXPECT_EQ(clipped, (std::vector<int64_t>{c.first, c.second, c.first + c.second}))
            << sigkit::sample_encoding_name(c.encoding);
        EXPECT_EQ(peak, 2.0);
    }
    sigkit::WavWriter empty;
    EXPECT_EQ(empty.clipped_samples(0), 0);
    EXPECT_EQ(empty.clipped_samples(), 0);
    EXPECT_EQ(empty.input_peak(), 0.0);
}

}  // namespace
