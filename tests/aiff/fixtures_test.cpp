// Files written by sox and ffmpeg (tests/aiff/fixtures/README.md): each
// decodes to exactly the doubles of the WAV file it was made from, through
// the AIFF reader and through read_audio, and a pipe gives the same.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigkit/aiff/aiff.hpp"
#include "sigkit/audio/audio.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/wav/wav_file.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"

namespace {

using sigkit::Status;
using sigkit::WavEncoding;

const std::string fixtures = SIGKIT_AIFF_FIXTURES;

const struct {
    const char* file;
    const char* source;
    const char* type;
    WavEncoding encoding;
    int bits;
} files[] = {
    {"sox_u8.aiff", "src_u8.wav", "NONE", WavEncoding::pcm_u8, 8},
    {"sox_s16.aiff", "src_s16.wav", "NONE", WavEncoding::pcm_s16, 16},
    {"sox_s24.aiff", "src_s24.wav", "NONE", WavEncoding::pcm_s24, 24},
    {"sox_s32.aiff", "src_s32.wav", "NONE", WavEncoding::pcm_s32, 32},
    {"sox_s16.aifc", "src_s16.wav", "NONE", WavEncoding::pcm_s16, 16},
    {"sox_s24.aifc", "src_s24.wav", "NONE", WavEncoding::pcm_s24, 24},
    {"sox_f32.aifc", "src_f32.wav", "fl32", WavEncoding::float32, 32},
    {"sox_f64.aifc", "src_f64.wav", "fl64", WavEncoding::float64, 64},
    {"ffmpeg_u8.aiff", "src_u8.wav", "NONE", WavEncoding::pcm_u8, 8},
    {"ffmpeg_s16.aiff", "src_s16.wav", "NONE", WavEncoding::pcm_s16, 16},
    {"ffmpeg_s24.aiff", "src_s24.wav", "NONE", WavEncoding::pcm_s24, 24},
    {"ffmpeg_s32.aiff", "src_s32.wav", "NONE", WavEncoding::pcm_s32, 32},
    {"ffmpeg_s16le.aiff", "src_s16.wav", "sowt", WavEncoding::pcm_s16, 16},
    {"ffmpeg_f32.aiff", "src_f32.wav", "fl32", WavEncoding::float32, 32},
    {"ffmpeg_f64.aiff", "src_f64.wav", "fl64", WavEncoding::float64, 64},
    {"ffmpeg_ulaw.aiff", "src_ulaw.wav", "ulaw", WavEncoding::mulaw, 8},
    {"ffmpeg_alaw.aiff", "src_alaw.wav", "alaw", WavEncoding::alaw, 8},
};

bool same_samples(const sigkit::MultiSignal& a, const sigkit::MultiSignal& b) {
    return a.frame_count == b.frame_count && a.channel_count == b.channel_count &&
           std::memcmp(a.samples, b.samples, static_cast<std::size_t>(a.frame_count * a.channel_count) * sizeof(double)) == 0;
}

TEST(AiffFixtures, EveryFileDecodesToItsSourcesDoubles) {
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const std::string path = fixtures + "/" + f.file;
        sigkit::SignalHolder<sigkit::MultiSignal> source, read;
        ASSERT_EQ(sigkit::read_wav(source.get(), (fixtures + "/" + f.source).c_str()), Status::ok);
        ASSERT_EQ(source->frame_count, 160);
        ASSERT_EQ(sigkit::read_audio(read.get(), path.c_str()), Status::ok);
        EXPECT_TRUE(same_samples(*source, *read));
        EXPECT_EQ(read->sample_rate, 8000);

        sigkit::AudioInfo info{};
        ASSERT_EQ(sigkit::probe_audio(&info, path.c_str()), Status::ok);
        EXPECT_EQ(info.format, sigkit::AudioFormat::aiff);
        EXPECT_EQ(info.encoding, f.encoding);
        EXPECT_EQ(info.bits_per_sample, f.bits);
        EXPECT_EQ(info.frame_count, 160);
        EXPECT_STREQ(info.aiff.compression_type, f.type);

        // Through a pipe, where nothing can seek, also one fed 5 bytes at a
        // time (less than the magic in the first read).
        for (std::size_t piece : {std::size_t{0}, std::size_t{5}}) {
            test_support::FilledPipe pipe(test_support::read_file(path), piece);
            sigkit::AudioReader reader;
            ASSERT_EQ(reader.open(pipe.read_end()), Status::ok) << piece;
            std::vector<double> x(200 * 2);
            int64_t got = 0;
            ASSERT_EQ(reader.read(x.data(), 200, &got), Status::ok) << piece;
            ASSERT_EQ(got, 160);
            EXPECT_EQ(std::memcmp(x.data(), source->samples, 320 * sizeof(double)), 0) << piece;
        }
    }
}

}  // namespace
