// Every file of fixtures/ (see its README): what probe_wav says it holds,
// what read_wav and read_pcm16_mono make of it.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "sigkit/wav/wav.hpp"

namespace {

using sigkit::WavContainer;
using sigkit::WavEncoding;
using sigkit::Status;

std::string fixture(const char* name) { return std::string(SIGKIT_WAV_FIXTURES) + "/" + name; }

// The samples of every hand-made fixture.
const int ramp[] = {-32768, -24576, -8192, -1, 0, 1, 16384, 32767};

struct Fixture {
    const char* file;
    Status status;  // of probe_wav and read_wav
    WavContainer container;
    WavEncoding encoding;
    int32_t channels;
    int64_t frames;
    bool length_unknown;
    bool truncated;
    const char* chunks;  // the ids probe_wav lists, with their sizes
    Status pcm16_status;
    bool is_ramp;
};

constexpr auto riff = WavContainer::riff;
constexpr auto s16 = WavEncoding::pcm_s16;
constexpr auto ok = Status::ok;

const Fixture fixtures[] = {
    {"junk_first.wav", ok, riff, s16, 1, 8, false, false, "JUNK 28, fmt  16, data 16", ok, true},
    {"bext_before_data.wav", ok, riff, s16, 1, 8, false, false, "fmt  16, bext 602, data 16", ok, true},
    {"odd_chunk_with_pad.wav", ok, riff, s16, 1, 8, false, false, "fmt  16, abcd 3, data 16", ok, true},
    {"fmt18_cbsize0.wav", ok, riff, s16, 1, 8, false, false, "fmt  18, data 16", ok, true},
    {"fact_in_pcm.wav", ok, riff, s16, 1, 8, false, false, "fmt  16, fact 4, data 16", ok, true},
    {"trailing_chunks.wav", ok, riff, s16, 1, 8, false, false, "fmt  16, data 16, LIST 18, id3  3", ok, true},
    {"data_size_ffffffff.wav", ok, riff, s16, 1, 8, true, false, "fmt  16, data 4294967295", ok, true},
    {"data_size_zero.wav", ok, riff, s16, 1, 8, true, false, "fmt  16, data 0", ok, true},
    {"chunk_past_end.wav", ok, riff, s16, 1, 8, false, false, "fmt  16, data 16, LIST 1000", ok, true},
    {"size_ffffffff_in_middle.wav", Status::unexpected_layout, riff, s16, 1, 0, false, false,
     "fmt  16, JUNK 4294967295", Status::unexpected_layout, false},
    {"data_before_fmt.wav", ok, riff, s16, 1, 8, false, false, "data 16, fmt  16", ok, true},
    {"two_fmt.wav", ok, riff, s16, 1, 8, false, false, "fmt  16, fmt  16, data 16", ok, true},
    {"bw64.wav", ok, WavContainer::bw64, s16, 1, 8, false, false, "ds64 28, fmt  16, data 16", ok, true},
    {"ffmpeg_default.wav", ok, riff, s16, 1, 160, false, false, "fmt  16, LIST 26, data 320", ok, false},
    {"ffmpeg_pipe.wav", ok, riff, s16, 1, 160, true, false, "fmt  16, LIST 26, data 4294967295", ok, false},
    {"ffmpeg_pipe_mulaw.wav", ok, riff, WavEncoding::mulaw, 1, 160, true, false, "fmt  18, LIST 26, data 4294967295",
     Status::format_mismatch, false},
    {"ffmpeg_s24_stereo.wav", ok, riff, WavEncoding::pcm_s24, 2, 160, false, false, "fmt  40, LIST 26, data 960",
     Status::format_mismatch, false},
    {"ffmpeg_float_6ch.wav", ok, riff, WavEncoding::float32, 6, 160, false, false,
     "fmt  40, fact 4, LIST 26, data 3840", Status::format_mismatch, false},
    {"ffmpeg_rf64.wav", ok, WavContainer::rf64, s16, 1, 160, false, false, "ds64 28, fmt  16, LIST 26, data 320", ok,
     false},
    {"sox_pipe.wav", ok, riff, s16, 1, 160, false, true, "fmt  16, data 2147479552", Status::data_truncated, false},
};

std::string chunk_list(const sigkit::WavInfo& info) {
    std::string list;
    for (int32_t i = 0; i < info.chunk_count; ++i) {
        if (i > 0) list += ", ";
        list += std::string(info.chunks[i].id) + " " + std::to_string(info.chunks[i].size);
    }
    return list;
}

TEST(Fixtures, EachFileIsDescribedAndReadAsItsLayoutSays) {
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.file);
        const std::string path = fixture(f.file);
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, path.c_str()), f.status);
        EXPECT_EQ(chunk_list(info), f.chunks);
        EXPECT_EQ(info.container, f.container);
        EXPECT_EQ(info.encoding, f.encoding);
        EXPECT_EQ(info.channel_count, f.channels);
        EXPECT_EQ(info.sample_rate, 8000);

        sigkit::SignalHolder<sigkit::MultiSignal> all;
        sigkit::SignalHolder<sigkit::MonoSignal> mono;
        const Status pcm16 = sigkit::read_pcm16_mono(mono.get(), path.c_str());
        EXPECT_EQ(pcm16, f.pcm16_status);
        if (f.status != ok) {
            EXPECT_EQ(sigkit::read_wav(all.get(), path.c_str()), f.status);
            EXPECT_EQ(all->samples, nullptr);
            continue;
        }
        EXPECT_EQ(info.frame_count, f.frames);
        EXPECT_EQ(info.length_unknown, f.length_unknown);
        EXPECT_EQ(info.truncated, f.truncated);
        ASSERT_EQ(sigkit::read_wav(all.get(), path.c_str()), f.truncated ? Status::data_truncated : ok);
        ASSERT_EQ(all->frame_count, f.frames);
        EXPECT_EQ(all->channel_count, f.channels);
        EXPECT_EQ(all->sample_rate, 8000);
        if (f.is_ramp) {
            for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(all->samples[i] * 32768, ramp[i]) << i;
        }
        if (f.encoding == s16) {
            // The 16-bit reader finds the same samples wherever they lie.
            ASSERT_EQ(mono->sample_count, all->frame_count);
            EXPECT_EQ(0, std::memcmp(mono->samples, all->samples, sizeof(double) * static_cast<std::size_t>(f.frames)));
        }
    }
}

TEST(Fixtures, EveryFileOfTheFolderIsInTheTable) {
    std::set<std::string> listed;
    for (const Fixture& f : fixtures) listed.insert(f.file);
    for (const auto& entry : std::filesystem::directory_iterator(SIGKIT_WAV_FIXTURES)) {
        if (entry.path().extension() == ".wav") {
            EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
        }
    }
}

}  // namespace
