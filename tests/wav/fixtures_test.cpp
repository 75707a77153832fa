// Every file of fixtures/ (see its README): what probe_wav says it holds,
// what read_wav and read_pcm16_mono make of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sigkit/audio/audio.hpp"
#include "sigkit/wav/wav.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"

namespace {

using sigkit::WavContainer;
using sigkit::SampleEncoding;
using sigkit::Status;

std::string fixture(const char* name) { return std::string(SIGKIT_WAV_FIXTURES) + "/" + name; }

// The samples of every hand-made fixture.
const int ramp[] = {-32768, -24576, -8192, -1, 0, 1, 16384, 32767};

struct Fixture {
    const char* file;
    Status status;  // of probe_wav and read_wav
    WavContainer container;
    SampleEncoding encoding;
    int32_t channels;
    int64_t frames;
    bool length_unknown;
    bool truncated;
    const char* chunks;  // the ids probe_wav lists, with their sizes
    Status pcm16_status;
    bool is_ramp;
};

constexpr auto riff = WavContainer::riff;
constexpr auto s16 = SampleEncoding::pcm_s16;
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
    {"ffmpeg_pipe_mulaw.wav", ok, riff, SampleEncoding::mulaw, 1, 160, true, false, "fmt  18, LIST 26, data 4294967295",
     Status::format_mismatch, false},
    {"ffmpeg_s24_stereo.wav", ok, riff, SampleEncoding::pcm_s24, 2, 160, false, false, "fmt  40, LIST 26, data 960",
     Status::format_mismatch, false},
    {"ffmpeg_float_6ch.wav", ok, riff, SampleEncoding::float32, 6, 160, false, false,
     "fmt  40, fact 4, LIST 26, data 3840", Status::format_mismatch, false},
    {"ffmpeg_rf64.wav", ok, WavContainer::rf64, s16, 1, 160, false, false, "ds64 28, fmt  16, LIST 26, data 320", ok,
     false},
    {"ffmpeg_metadata.wav", ok, riff, s16, 1, 160, false, false, "fmt  16, bext 627, LIST 66, data 320", ok, false},
    {"sndfile_metadata.wav", ok, riff, s16, 1, 160, false, false, "fmt  16, LIST 62, bext 648, cue  52, data 320", ok,
     false},
    {"sox_pipe.wav", ok, riff, s16, 1, 160, true, false, "fmt  16, data 2147479552", ok, false},
    {"sox_pipe_u8_stereo.wav", ok, riff, SampleEncoding::pcm_u8, 2, 160, true, false, "fmt  16, data 2147479552",
     Status::format_mismatch, false},
    {"sox_pipe_s24.wav", ok, riff, SampleEncoding::pcm_s24, 1, 160, true, false, "fmt  40, fact 4, data 2147479551",
     Status::format_mismatch, false},
    {"sox_pipe_float_stereo.wav", ok, riff, SampleEncoding::float64, 2, 160, true, false,
     "fmt  18, fact 4, data 2147479552", Status::format_mismatch, false},
    {"sox_pipe_mulaw.wav", ok, riff, SampleEncoding::mulaw, 1, 160, true, false, "fmt  18, fact 4, data 2147479552",
     Status::format_mismatch, false},
    {"sox_pipe_ima_adpcm.wav", ok, riff, SampleEncoding::ima_adpcm, 1, 505, true, false,
     "fmt  20, fact 4, data 2147479552", Status::format_mismatch, false},
    // Wave64: the classic readers read RIFF only.
    {"sox_s24_stereo.w64", ok, WavContainer::w64, SampleEncoding::pcm_s24, 2, 160, false, false, "fmt  16, data 960",
     Status::unexpected_layout, false},
    {"ffmpeg_float.w64", ok, WavContainer::w64, SampleEncoding::float32, 1, 160, false, false,
     "fmt  40, fact 8, data 640", Status::unexpected_layout, false},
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

std::vector<double> doubles(const double* p, int64_t n) { return std::vector<double>(p, p + n); }

bool same_doubles(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

/// Every frame a WavReader gives, and its last status.
Status read_all(sigkit::WavReader& reader, std::vector<double>* out) {
    std::vector<double> block(static_cast<std::size_t>(reader.info().channel_count) * 100);
    for (;;) {
        int64_t got = 0;
        const Status st = reader.read(block.data(), 100, &got);
        out->insert(out->end(), block.begin(), block.begin() + got * reader.info().channel_count);
        if (st != ok || got < 100) return st;
    }
}

TEST(Fixtures, SoxsPipeMarkReadsToTheEndThroughEveryReader) {
    // sox writes to a pipe the data size 0x7FFFF000 (in whole blocks) with
    // the RIFF size to match, and a "fact" count of the frames that size
    // would hold: every reader reads the data to the end, ok.
    struct Case {
        const char* file;
        Status (*mono)(sigkit::MonoSignal*, const char*);
        Status (*stereo)(sigkit::StereoSignal*, const char*);
    };
    const Case cases[] = {
        {"sox_pipe.wav", sigkit::read_pcm16_mono, nullptr},
        {"sox_pipe_u8_stereo.wav", nullptr, sigkit::read_pcm8_stereo},
        {"sox_pipe_s24.wav", nullptr, nullptr},
        {"sox_pipe_float_stereo.wav", nullptr, nullptr},
        {"sox_pipe_mulaw.wav", sigkit::read_mulaw_mono, nullptr},
        {"sox_pipe_ima_adpcm.wav", sigkit::read_ima_adpcm_mono, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = fixture(c.file);
        sigkit::SignalHolder<sigkit::MultiSignal> all;
        ASSERT_EQ(sigkit::read_wav(all.get(), path.c_str()), ok);
        const std::vector<double> whole = doubles(all->samples, all->frame_count * all->channel_count);

        sigkit::WavReader file;
        ASSERT_EQ(file.open(path.c_str()), ok);
        EXPECT_TRUE(file.info().length_unknown);
        std::vector<double> streamed;
        EXPECT_EQ(read_all(file, &streamed), ok);
        EXPECT_TRUE(same_doubles(streamed, whole));

        const test_support::FilledPipe pipe(test_support::read_file(path));
        sigkit::WavReader piped;
        ASSERT_EQ(piped.open(pipe.read_end()), ok);
        EXPECT_EQ(piped.info().frame_count, -1);
        streamed.clear();
        EXPECT_EQ(read_all(piped, &streamed), ok);
        EXPECT_TRUE(same_doubles(streamed, whole));

        const test_support::FilledPipe named(test_support::read_file(path));
        sigkit::SignalHolder<sigkit::MultiSignal> from_pipe;
        ASSERT_EQ(sigkit::read_wav(from_pipe.get(), named.path().c_str()), ok);
        EXPECT_TRUE(same_doubles(doubles(from_pipe->samples, from_pipe->frame_count * from_pipe->channel_count), whole));

        if (c.mono) {
            sigkit::SignalHolder<sigkit::MonoSignal> mono;
            ASSERT_EQ(c.mono(mono.get(), path.c_str()), ok);
            EXPECT_TRUE(same_doubles(doubles(mono->samples, mono->sample_count), whole));
        }
        if (c.stereo) {
            sigkit::SignalHolder<sigkit::StereoSignal> stereo;
            ASSERT_EQ(c.stereo(stereo.get(), path.c_str()), ok);
            std::vector<double> interleaved;
            for (int32_t i = 0; i < stereo->sample_count; ++i) {
                interleaved.push_back(stereo->left[i]);
                interleaved.push_back(stereo->right[i]);
            }
            EXPECT_TRUE(same_doubles(interleaved, whole));
        }
    }
}

// ffmpeg's files with a few bytes changed (the README says which): a rate
// of 0 is refused by every reader, from a file and from a pipe; a Wave64
// IMA ADPCM data size near 2^63 gives the block there is, then
// data_truncated, its frame count on a pipe held at INT64_MAX.
const struct Damaged {
    const char* file;
    Status status;         // of probe_wav, read_wav and both opens, file or pipe
    Status pcm16_status;   // of read_pcm16_mono
    int64_t file_frames;   // probe_wav's count
    int64_t pipe_frames;   // a WavReader's count on a pipe
    int64_t frames;        // the frames read, then data_truncated
} damaged[] = {
    {"ffmpeg_rate0.wav", Status::invalid_header, Status::invalid_header, 0, 0, 0},
    {"ffmpeg_rate0.w64", Status::invalid_header, Status::unexpected_layout, 0, 0, 0},
    {"ffmpeg_ima_huge.w64", ok, Status::unexpected_layout, 2041, INT64_MAX, 2041},
};

TEST(Fixtures, DamagedFilesGiveTheirStatusFromAFileAndAPipe) {
    for (const Damaged& d : damaged) {
        SCOPED_TRACE(d.file);
        const std::string path = fixture(d.file);
        sigkit::WavInfo info;
        EXPECT_EQ(sigkit::probe_wav(&info, path.c_str()), d.status);
        EXPECT_EQ(info.frame_count, d.file_frames);
        sigkit::SignalHolder<sigkit::MultiSignal> all;
        sigkit::SignalHolder<sigkit::MonoSignal> mono;
        EXPECT_EQ(sigkit::read_pcm16_mono(mono.get(), path.c_str()), d.pcm16_status);
        EXPECT_EQ(mono->samples, nullptr);
        const Status whole = sigkit::read_wav(all.get(), path.c_str());
        sigkit::AudioReader audio;
        EXPECT_EQ(audio.open(path.c_str()), d.status);
        const test_support::FilledPipe pipe(test_support::read_file(path));
        sigkit::WavReader piped;
        ASSERT_EQ(piped.open(pipe.read_end()), d.status);
        if (d.status != ok) {
            EXPECT_EQ(whole, d.status);
            EXPECT_EQ(all->samples, nullptr);
            continue;
        }
        EXPECT_EQ(whole, Status::data_truncated);
        ASSERT_EQ(all->frame_count, d.frames);
        EXPECT_EQ(piped.info().frame_count, d.pipe_frames);
        std::vector<double> got;
        EXPECT_EQ(read_all(piped, &got), Status::data_truncated);
        EXPECT_TRUE(same_doubles(got, doubles(all->samples, all->frame_count * all->channel_count)));
    }
}

TEST(Fixtures, EveryFileOfTheFolderIsInTheTable) {
    std::set<std::string> listed;
    for (const Fixture& f : fixtures) listed.insert(f.file);
    for (const Damaged& d : damaged) listed.insert(d.file);
    for (const auto& entry : std::filesystem::directory_iterator(SIGKIT_WAV_FIXTURES)) {
        if (entry.path().extension() == ".wav" || entry.path().extension() == ".w64") {
            EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
        }
    }
}

}  // namespace
