// libsndfile and sox as peers for Sun/NeXT AU, both ways: their files
// decode in sigkit to exactly the doubles libsndfile decodes them to, and
// sigkit writes those doubles back to the same bytes; sigkit's files decode
// in libsndfile and in sox to exactly sigkit's doubles. Files of unknown
// size (what sox writes to a pipe, and sigkit too) are read as well.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sigkit/audio/audio.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/wav/info.hpp"
#include "tests/interop/sndfile_decoding.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/process.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::AudioFormat;
using sigkit::Status;
using sigkit::SampleEncoding;
using sndfile_decoding::same;
using sndfile_decoding::sndfile_doubles;
using sndfile_decoding::sndfile_write_doubles;
using test_support::Bytes;

const struct {
    int sndfile_subtype;
    SampleEncoding encoding;
    const char* sox_encoding;  ///< sox's -e and -b
    const char* sox_bits;
} encodings[] = {
    {SF_FORMAT_PCM_S8, SampleEncoding::pcm_u8, "signed-integer", "8"},
    {SF_FORMAT_PCM_16, SampleEncoding::pcm_s16, "signed-integer", "16"},
    {SF_FORMAT_PCM_24, SampleEncoding::pcm_s24, "signed-integer", "24"},
    {SF_FORMAT_PCM_32, SampleEncoding::pcm_s32, "signed-integer", "32"},
    {SF_FORMAT_FLOAT, SampleEncoding::float32, "floating-point", "32"},
    {SF_FORMAT_DOUBLE, SampleEncoding::float64, "floating-point", "64"},
    {SF_FORMAT_ULAW, SampleEncoding::mulaw, "mu-law", "8"},
    {SF_FORMAT_ALAW, SampleEncoding::alaw, "a-law", "8"},
};

std::string trace(SampleEncoding encoding, int channels) {
    return std::string(sigkit::sample_encoding_name(encoding)) + ", " + std::to_string(channels) + " channels";
}

/// The signal within [-1, 1] (libsndfile's G.711 encoders index their
/// tables unchecked beyond it).
std::vector<double> in_range(std::vector<double> x) {
    for (double& v : x) v = std::isfinite(v) ? std::fmax(-1.0, std::fmin(1.0, v)) : 0.0;
    return x;
}

Status write_au(const std::string& path, SampleEncoding encoding, int rate, int channels, const std::vector<double>& x,
                const sigkit::AudioMetadata* metadata = nullptr) {
    sigkit::MultiSignal signal{rate, 16, channels, static_cast<int64_t>(x.size()) / channels,
                               const_cast<double*>(x.data())};
    sigkit::AudioWriteOptions options;
    options.metadata = metadata;
    return sigkit::write_audio(&signal, path.c_str(), AudioFormat::au, encoding, options);
}

TEST(SndfileAu, TheirFilesDecodeToTheirDoublesAndWriteBackToTheirBytes) {
    test_support::TempDir dir;
    for (const auto& e : encodings) {
        for (int channels : {1, 2, 5}) {
            SCOPED_TRACE(trace(e.encoding, channels));
            const std::vector<double> x = in_range(test_support::interleaved_test_signal(2345, channels));
            const std::string theirs = dir.file("theirs.au");
            ASSERT_TRUE(sndfile_write_doubles(theirs, SF_FORMAT_AU | e.sndfile_subtype, 11025, channels, x));
            SF_INFO info{};
            const std::vector<double> decoded = sndfile_doubles(theirs, &info);
            sigkit::SignalHolder<sigkit::MultiSignal> ours;
            ASSERT_EQ(sigkit::read_audio(ours.get(), theirs.c_str()), Status::ok);
            EXPECT_EQ(ours->frame_count, 2345);
            EXPECT_EQ(ours->sample_rate, 11025);
            EXPECT_TRUE(same(decoded, *ours));

            ASSERT_EQ(write_au(dir.file("again.au"), e.encoding, 11025, channels, decoded), Status::ok);
            Bytes expected = test_support::read_file(theirs);
            // Mu-law has two zeros: libsndfile writes small negative values
            // as 0x7F (-0), which decodes to 0.0, which sigkit writes as
            // 0xFF (+0).
            if (e.encoding == SampleEncoding::mulaw) {
                std::replace(expected.begin() + 24, expected.end(), static_cast<unsigned char>(0x7F),
                             static_cast<unsigned char>(0xFF));
            }
            EXPECT_EQ(test_support::read_file(dir.file("again.au")), expected);
        }
    }
}

TEST(SndfileAu, OurFilesDecodeInLibsndfileToOurDoubles) {
    test_support::TempDir dir;
    for (const auto& e : encodings) {
        for (int channels : {1, 2, 7}) {
            SCOPED_TRACE(trace(e.encoding, channels));
            const std::vector<double> x = test_support::interleaved_test_signal(5003, channels);
            const std::string path = dir.file("ours.au");
            ASSERT_EQ(write_au(path, e.encoding, 22050, channels, x), Status::ok);
            SF_INFO info{};
            const std::vector<double> theirs = sndfile_doubles(path, &info);
            EXPECT_EQ(info.format, SF_FORMAT_AU | e.sndfile_subtype);
            EXPECT_EQ(info.frames, 5003);
            sigkit::SignalHolder<sigkit::MultiSignal> ours;
            ASSERT_EQ(sigkit::read_audio(ours.get(), path.c_str()), Status::ok);
            EXPECT_TRUE(same(theirs, *ours));
        }
    }
}

#ifdef SIGKIT_SOX

/// sox's decoding of an AU file (or of standard input, "-") as 32-bit codes
/// in this machine's order: its samples as c / 2^31.
std::vector<double> sox_doubles(const std::string& path, const test_support::ProcessOptions& options = {}) {
    const test_support::ProcessResult r =
        test_support::run_process({SIGKIT_SOX, "-t", "au", path, "-t", "s32", "-"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<double> values(r.out.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        int32_t code = 0;
        std::memcpy(&code, r.out.data() + 4 * i, 4);
        values[i] = std::ldexp(static_cast<double>(code), -31);
    }
    return values;
}

// What sox writes, to a file and to a pipe (size unknown), sigkit reads to
// libsndfile's doubles with sox's annotation as the ICMT tag; writing those
// doubles with that tag gives sox's file byte for byte.
TEST(SoxAu, TheirFilesDecodeToLibsndfilesDoublesAndWriteBackToTheirBytes) {
    test_support::TempDir dir;
    for (const auto& e : encodings) {
        for (int channels : {1, 2, 3}) {
            SCOPED_TRACE(trace(e.encoding, channels));
            // The input: 16-bit PCM, which sox carries exactly.
            const std::vector<double> x = test_support::interleaved_test_signal(3001, channels);
            sigkit::MultiSignal signal{16000, 16, channels, 3001, const_cast<double*>(x.data())};
            const std::string input = dir.file("in.wav");
            ASSERT_EQ(sigkit::write_audio(&signal, input.c_str(), AudioFormat::wav, SampleEncoding::pcm_s16), Status::ok);
            const std::string theirs = dir.file("sox.au");
            // -D: no dither, so the file and the stream hold the same codes.
            const test_support::ProcessResult made = test_support::run_process(
                {SIGKIT_SOX, input, "-D", "-e", e.sox_encoding, "-b", e.sox_bits, theirs});
            ASSERT_EQ(made.exit_code, 0) << made.err;

            SF_INFO info{};
            const std::vector<double> decoded = sndfile_doubles(theirs, &info);
            ASSERT_EQ(info.format, SF_FORMAT_AU | e.sndfile_subtype);
            sigkit::AudioReader reader;
            ASSERT_EQ(reader.open(theirs.c_str()), Status::ok);
            std::vector<double> ours;
            EXPECT_EQ(test_support::read_all(reader, &ours), Status::ok);
            EXPECT_EQ(ours.size(), decoded.size());
            EXPECT_TRUE(ours == decoded);
            const sigkit::AudioMetadata metadata = reader.metadata();
            ASSERT_EQ(metadata.tags.size(), 1u);
            EXPECT_EQ(metadata.tags[0].id, "ICMT");
            EXPECT_EQ(metadata.tags[0].text, "Processed by SoX");

            ASSERT_EQ(write_au(dir.file("again.au"), e.encoding, 16000, channels, decoded, &metadata), Status::ok);
            EXPECT_EQ(test_support::read_file(dir.file("again.au")), test_support::read_file(theirs));

            // From a stream of no stated length (the input's 16-bit codes
            // as raw bytes on a pipe) to a pipe: sox leaves the size
            // unknown; the same samples.
            sigkit::WavInfo wav_info{};
            ASSERT_EQ(sigkit::probe_wav(&wav_info, input.c_str()), Status::ok);
            const Bytes wav_bytes = test_support::read_file(input);
            test_support::ProcessOptions options;
            options.input_pipe = true;
            options.input.assign(wav_bytes.begin() + wav_info.data_offset, wav_bytes.end());
            const test_support::ProcessResult piped = test_support::run_process(
                {SIGKIT_SOX, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-r", "16000", "-c",
                 std::to_string(channels), "-", "-D", "-e", e.sox_encoding, "-b", e.sox_bits, "-t", "au", "-"},
                options);
            ASSERT_EQ(piped.exit_code, 0) << piped.err;
            const Bytes bytes(piped.out.begin(), piped.out.end());
            ASSERT_GE(bytes.size(), 12u);
            EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), Bytes(4, 0xFF));
            test_support::FilledPipe pipe(bytes);
            sigkit::AudioReader from_pipe;
            ASSERT_EQ(from_pipe.open(pipe.read_end()), Status::ok);
            EXPECT_EQ(from_pipe.info().frame_count, -1);
            std::vector<double> streamed;
            EXPECT_EQ(test_support::read_all(from_pipe, &streamed), Status::ok);
            EXPECT_TRUE(streamed == decoded);
        }
    }
}

// sox decodes sigkit's files, and sigkit's stream of unknown size on its
// standard input, to sigkit's doubles. (sox carries samples as 32-bit
// integers: the float encodings are left to libsndfile.)
TEST(SoxAu, OurFilesDecodeInSoxToOurDoubles) {
    test_support::TempDir dir;
    for (const auto& e : encodings) {
        if (e.encoding == SampleEncoding::float32 || e.encoding == SampleEncoding::float64) continue;
        for (int channels : {1, 2, 5}) {
            SCOPED_TRACE(trace(e.encoding, channels));
            const std::vector<double> x = test_support::interleaved_test_signal(4003, channels);
            const std::string path = dir.file("ours.au");
            ASSERT_EQ(write_au(path, e.encoding, 48000, channels, x), Status::ok);
            sigkit::SignalHolder<sigkit::MultiSignal> ours;
            ASSERT_EQ(sigkit::read_audio(ours.get(), path.c_str()), Status::ok);
            EXPECT_TRUE(same(sox_doubles(path), *ours));

            test_support::DrainedPipe pipe;
            sigkit::AudioWriter writer;
            ASSERT_EQ(writer.open(pipe.write_end(), AudioFormat::au, e.encoding, 48000, channels), Status::ok);
            ASSERT_EQ(writer.write(x.data(), 4003), Status::ok);
            ASSERT_EQ(writer.close(), Status::ok);
            const Bytes streamed = pipe.finish();
            test_support::ProcessOptions options;
            options.input_pipe = true;
            options.input.assign(streamed.begin(), streamed.end());
            EXPECT_TRUE(same(sox_doubles("-", options), *ours));
        }
    }
}

#endif

}  // namespace
