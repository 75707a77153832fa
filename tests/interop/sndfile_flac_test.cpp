// libsndfile as a peer for FLAC: its files decode in sigkit to exactly the
// doubles sf_readf_double gives, and sigkit's files decode in libsndfile to
// exactly the doubles sigkit reads back.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

bool sndfile_has_flac() {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    return sf_format_check(&info) != 0;
}

const struct {
    int sndfile_subtype;
    SampleEncoding encoding;
} widths[] = {
    {SF_FORMAT_PCM_S8, SampleEncoding::pcm_u8},
    {SF_FORMAT_PCM_16, SampleEncoding::pcm_s16},
    {SF_FORMAT_PCM_24, SampleEncoding::pcm_s24},
};

TEST(SndfileFlac, TheirFilesDecodeToTheirDoubles) {
    if (!sndfile_has_flac()) GTEST_SKIP() << "this libsndfile was built without FLAC";
    if (!sigkit::audio_format_readable(AudioFormat::flac)) GTEST_SKIP() << "sigkit was built without libFLAC";
    test_support::TempDir dir;
    for (const auto& w : widths) {
        for (int channels : {1, 2, 6}) {
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(w.encoding)) + " " + std::to_string(channels));
            const int64_t frames = 12345;
            // libsndfile's FLAC encoder takes finite values only.
            std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
            for (double& v : x) v = std::isfinite(v) ? v : 0.0;
            const std::string path = dir.file("theirs.flac");
            ASSERT_TRUE(sndfile_write_doubles(path, SF_FORMAT_FLAC | w.sndfile_subtype, 48000, channels, x));

            SF_INFO read_info{};
            const std::vector<double> theirs = sndfile_doubles(path, &read_info);
            sigkit::SignalHolder<sigkit::MultiSignal> ours;
            ASSERT_EQ(sigkit::read_audio(ours.get(), path.c_str()), Status::ok);
            EXPECT_EQ(ours->frame_count, frames);
            EXPECT_EQ(ours->sample_rate, 48000);
            EXPECT_TRUE(same(theirs, *ours));
        }
    }
}

TEST(SndfileFlac, OurFilesDecodeInLibsndfileToOurDoubles) {
    if (!sndfile_has_flac()) GTEST_SKIP() << "this libsndfile was built without FLAC";
    if (!sigkit::audio_format_writable(AudioFormat::flac)) GTEST_SKIP() << "sigkit was built without libFLAC";
    test_support::TempDir dir;
    for (const auto& w : widths) {
        for (int channels : {1, 2, 8}) {
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(w.encoding)) + " " + std::to_string(channels));
            const int64_t frames = 10007;
            const std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
            const std::string path = dir.file("ours.flac");
            sigkit::MultiSignal signal{22050, 16, channels, frames, const_cast<double*>(x.data())};
            ASSERT_EQ(sigkit::write_audio(&signal, path.c_str(), AudioFormat::flac, w.encoding), Status::ok);
            SF_INFO info{};
            const std::vector<double> theirs = sndfile_doubles(path, &info);
            EXPECT_EQ(info.format, SF_FORMAT_FLAC | w.sndfile_subtype);
            EXPECT_EQ(info.samplerate, 22050);
            sigkit::SignalHolder<sigkit::MultiSignal> ours;
            ASSERT_EQ(sigkit::read_audio(ours.get(), path.c_str()), Status::ok);
            EXPECT_TRUE(same(theirs, *ours));
        }
    }
}

}  // namespace
