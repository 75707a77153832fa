// Files written by sox and ffmpeg (tests/aiff/fixtures/README.md): each
// decodes to exactly the doubles of the WAV file it was made from, through
// the AIFF reader and through read_audio, and a pipe gives the same.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sigkit/aiff/aiff.hpp"
#include "sigkit/aiff/internal/chunk_walk.hpp"
#include "sigkit/audio/audio.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/wav/wav_file.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"

namespace {

using sigkit::Status;
using sigkit::SampleEncoding;

const std::string fixtures = SIGKIT_AIFF_FIXTURES;

const struct {
    const char* file;
    const char* source;
    const char* type;
    SampleEncoding encoding;
    int bits;
} files[] = {
    {"sox_u8.aiff", "src_u8.wav", "NONE", SampleEncoding::pcm_u8, 8},
    {"sox_s16.aiff", "src_s16.wav", "NONE", SampleEncoding::pcm_s16, 16},
    {"sox_s24.aiff", "src_s24.wav", "NONE", SampleEncoding::pcm_s24, 24},
    {"sox_s32.aiff", "src_s32.wav", "NONE", SampleEncoding::pcm_s32, 32},
    {"sox_s16.aifc", "src_s16.wav", "NONE", SampleEncoding::pcm_s16, 16},
    {"sox_s24.aifc", "src_s24.wav", "NONE", SampleEncoding::pcm_s24, 24},
    {"sox_f32.aifc", "src_f32.wav", "fl32", SampleEncoding::float32, 32},
    {"sox_f64.aifc", "src_f64.wav", "fl64", SampleEncoding::float64, 64},
    {"ffmpeg_u8.aiff", "src_u8.wav", "NONE", SampleEncoding::pcm_u8, 8},
    {"ffmpeg_s16.aiff", "src_s16.wav", "NONE", SampleEncoding::pcm_s16, 16},
    {"ffmpeg_s24.aiff", "src_s24.wav", "NONE", SampleEncoding::pcm_s24, 24},
    {"ffmpeg_s32.aiff", "src_s32.wav", "NONE", SampleEncoding::pcm_s32, 32},
    {"ffmpeg_s16le.aiff", "src_s16.wav", "sowt", SampleEncoding::pcm_s16, 16},
    {"ffmpeg_f32.aiff", "src_f32.wav", "fl32", SampleEncoding::float32, 32},
    {"ffmpeg_f64.aiff", "src_f64.wav", "fl64", SampleEncoding::float64, 64},
    {"ffmpeg_ulaw.aiff", "src_ulaw.wav", "ulaw", SampleEncoding::mulaw, 8},
    {"ffmpeg_alaw.aiff", "src_alaw.wav", "alaw", SampleEncoding::alaw, 8},
    {"sndfile_raw_u8.aifc", "src_u8.wav", "raw ", SampleEncoding::pcm_u8, 8},
    {"sndfile_text.aiff", "src_u8.wav", "NONE", SampleEncoding::pcm_s16, 16},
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

        // The audio interface lists the chunks the AIFF reader lists.
        sigkit::AiffReader own;
        ASSERT_EQ(own.open(path.c_str()), Status::ok);
        ASSERT_EQ(info.chunk_count, own.info().chunk_count);
        ASSERT_GT(info.chunk_count, 1);
        for (int32_t i = 0; i < info.chunk_count; ++i) {
            EXPECT_STREQ(info.chunks[i].id, own.info().chunks[i].id) << i;
            EXPECT_EQ(info.chunks[i].offset, own.info().chunks[i].offset) << i;
            EXPECT_EQ(info.chunks[i].size, own.info().chunks[i].size) << i;
        }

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

// libsndfile's NAME, AUTH, ANNO and "(c) " chunks come back as the tags a
// WAV file's LIST/INFO gives, from a file and from a pipe (the chunks come
// before SSND), through the AIFF reader and the audio interface; the
// files without text chunks have no tags.
TEST(AiffFixtures, TextChunksAreReadAsTags) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"INAM", "An AIFF title"}, {"IART", "An AIFF artist"}, {"ICMT", "An AIFF comment"},
        {"ICOP", "An AIFF copyright"}};
    auto tags_of = [](const sigkit::AudioMetadata& m) {
        std::vector<std::pair<std::string, std::string>> tags;
        for (const sigkit::MetadataTag& t : m.tags) tags.emplace_back(t.id, t.text);
        return tags;
    };
    const std::string path = fixtures + "/sndfile_text.aiff";
    sigkit::AiffReader own;
    ASSERT_EQ(own.open(path.c_str()), Status::ok);
    EXPECT_EQ(tags_of(own.metadata()), expected);
    test_support::FilledPipe pipe(test_support::read_file(path), 3);
    sigkit::AudioReader piped;
    ASSERT_EQ(piped.open(pipe.read_end()), Status::ok);
    EXPECT_EQ(tags_of(piped.metadata()), expected);
    sigkit::AudioReader plain;
    ASSERT_EQ(plain.open((fixtures + "/sox_s16.aiff").c_str()), Status::ok);
    EXPECT_TRUE(plain.metadata().tags.empty());

    // Cut inside the "(c) " chunk, from a file and from a pipe: the walk
    // keeps the chunks before it and leaves the cut one out.
    test_support::Bytes bytes = test_support::read_file(path);
    bytes.resize(0x78);
    test_support::TempDir dir;
    const std::string cut = dir.file("cut.aiff");
    test_support::write_file(cut, bytes);
    const auto before_cut = std::vector<std::pair<std::string, std::string>>(expected.begin(), expected.end() - 1);
    for (bool piped_cut : {false, true}) {
        SCOPED_TRACE(piped_cut ? "pipe" : "file");
        test_support::FilledPipe cut_pipe(bytes);
        std::FILE* file = piped_cut ? nullptr : std::fopen(cut.c_str(), "rb");
        sigkit::internal::ByteCursor cursor(piped_cut ? cut_pipe.read_end() : file);
        sigkit::internal::aiff::AiffLayout layout;
        sigkit::AudioMetadata metadata;
        EXPECT_EQ(sigkit::internal::aiff::walk_aiff(cursor, &layout, &metadata), Status::header_truncated);
        EXPECT_EQ(tags_of(metadata), before_cut);
        if (file != nullptr) std::fclose(file);
    }
}

}  // namespace
