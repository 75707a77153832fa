// libsndfile as a peer for AIFF and AIFF-C: its files decode in sigkit to
// exactly the doubles sf_readf_double gives, and sigkit's files (plain
// AIFF, AIFF-C with every compression type the writer uses) decode in
// libsndfile to exactly the doubles sigkit reads back. The sox and ffmpeg
// fixtures decode the same in both.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sigkit/aiff/aiff.hpp"
#include "sigkit/audio/audio.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "tests/interop/sndfile_decoding.hpp"
#include "tests/support/files.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::AudioFormat;
using sndfile_decoding::same;
using sndfile_decoding::sndfile_doubles;
using sndfile_decoding::sndfile_write_doubles;
using sigkit::Status;
using sigkit::SampleEncoding;

const struct {
    int sndfile_format;  ///< subtype and byte order
    SampleEncoding encoding;
    bool little_endian;
} encodings[] = {
    {SF_FORMAT_PCM_S8, SampleEncoding::pcm_u8, false},
    {SF_FORMAT_PCM_16, SampleEncoding::pcm_s16, false},
    {SF_FORMAT_PCM_24, SampleEncoding::pcm_s24, false},
    {SF_FORMAT_PCM_32, SampleEncoding::pcm_s32, false},
    {SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, SampleEncoding::pcm_s16, true},
    {SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, SampleEncoding::pcm_s24, true},
    {SF_FORMAT_FLOAT, SampleEncoding::float32, false},
    {SF_FORMAT_DOUBLE, SampleEncoding::float64, false},
    {SF_FORMAT_ULAW, SampleEncoding::mulaw, false},
    {SF_FORMAT_ALAW, SampleEncoding::alaw, false},
};

TEST(SndfileAiff, TheirFilesDecodeToTheirDoubles) {
    test_support::TempDir dir;
    for (const auto& e : encodings) {
        // libsndfile stores little-endian 24-bit under a type of its own
        // ("42n1"), which sigkit does not read.
        if (e.little_endian && e.encoding == SampleEncoding::pcm_s24) continue;
        for (int channels : {1, 2, 5}) {
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(e.encoding)) + (e.little_endian ? " little-endian " : " ") +
                         std::to_string(channels));
            const int64_t frames = 4321;
            std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
            // libsndfile's G.711 encoders index their tables with values out
            // of range unchecked: its input stays within [-1, 1].
            for (double& v : x) v = std::isfinite(v) ? std::fmax(-1.0, std::fmin(1.0, v)) : 0.0;
            const std::string path = dir.file("theirs.aiff");
            ASSERT_TRUE(sndfile_write_doubles(path, SF_FORMAT_AIFF | e.sndfile_format, 44100, channels, x));

            SF_INFO read_info{};
            const std::vector<double> theirs = sndfile_doubles(path, &read_info);
            sigkit::SignalHolder<sigkit::MultiSignal> ours;
            ASSERT_EQ(sigkit::read_audio(ours.get(), path.c_str()), Status::ok);
            // libsndfile counts the pad byte of a mono file of byte samples
            // (8-bit, G.711) as a frame in COMM and SSND alike: the file
            // says one frame more, and sigkit reads what the file says.
            const bool byte_samples = e.encoding == SampleEncoding::pcm_u8 || e.encoding == SampleEncoding::mulaw ||
                                      e.encoding == SampleEncoding::alaw;
            EXPECT_EQ(read_info.frames, frames + (byte_samples && channels == 1 && frames % 2 == 1));
            EXPECT_EQ(ours->frame_count, read_info.frames);
            EXPECT_EQ(ours->sample_rate, 44100);
            EXPECT_TRUE(same(theirs, *ours));
            sigkit::AudioInfo probed{};
            ASSERT_EQ(sigkit::probe_audio(&probed, path.c_str()), Status::ok);
            EXPECT_EQ(probed.encoding, e.encoding);
            EXPECT_EQ(probed.aiff.little_endian, e.little_endian);
        }
    }
}

TEST(SndfileAiff, OurFilesDecodeInLibsndfileToOurDoubles) {
    test_support::TempDir dir;
    for (const auto& e : encodings) {
        for (int channels : {1, 2, 7}) {
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(e.encoding)) + (e.little_endian ? " little-endian " : " ") +
                         std::to_string(channels));
            const int64_t frames = 5003;
            const std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
            const std::string path = dir.file("ours.aiff");
            sigkit::MultiSignal signal{22050, 16, channels, frames, const_cast<double*>(x.data())};
            sigkit::AudioWriteOptions options;
            options.aiff.little_endian = e.little_endian;
            ASSERT_EQ(sigkit::write_audio(&signal, path.c_str(), AudioFormat::aiff, e.encoding, options), Status::ok);
            SF_INFO info{};
            const std::vector<double> theirs = sndfile_doubles(path, &info);
            EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, e.sndfile_format & SF_FORMAT_SUBMASK);
            EXPECT_EQ(info.samplerate, 22050);
            EXPECT_EQ(info.frames, frames);
            sigkit::SignalHolder<sigkit::MultiSignal> ours;
            ASSERT_EQ(sigkit::read_audio(ours.get(), path.c_str()), Status::ok);
            EXPECT_TRUE(same(theirs, *ours));
        }
    }
}

TEST(SndfileAiff, FixturesOfOtherWritersDecodeTheSame) {
    for (const char* name : {"sox_u8.aiff", "sox_s16.aiff", "sox_s24.aiff", "sox_s32.aiff", "sox_s16.aifc",
                             "sox_s24.aifc", "sox_f32.aifc", "sox_f64.aifc", "ffmpeg_u8.aiff", "ffmpeg_s16.aiff",
                             "ffmpeg_s24.aiff", "ffmpeg_s32.aiff", "ffmpeg_s16le.aiff", "ffmpeg_f32.aiff",
                             "ffmpeg_f64.aiff", "ffmpeg_ulaw.aiff", "ffmpeg_alaw.aiff"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(SIGKIT_AIFF_FIXTURES) + "/" + name;
        SF_INFO info{};
        const std::vector<double> theirs = sndfile_doubles(path, &info);
        sigkit::SignalHolder<sigkit::MultiSignal> ours;
        ASSERT_EQ(sigkit::read_audio(ours.get(), path.c_str()), Status::ok);
        EXPECT_TRUE(same(theirs, *ours));
    }
}

}  // namespace
