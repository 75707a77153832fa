// libsndfile as a peer: every writer's file must decode in libsndfile to
// exactly what our reader returns for it, and every file libsndfile writes
// in these encodings must decode in our reader to exactly what libsndfile
// decodes. Values are compared as 16-bit integers (our doubles times
// 32768), which both sides represent exactly.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/support/files.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::Status;
using test_support::Bytes;
using test_support::read_file;
using test_support::TempDir;

// What libsndfile makes of a file: its format and its samples as 16-bit
// values, channels interleaved.
struct PeerRead {
    SF_INFO info{};
    std::vector<short> values;
};

::testing::AssertionResult peer_read(const std::string& path, PeerRead* out) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &out->info);
    if (!file) return ::testing::AssertionFailure() << "libsndfile cannot open it: " << sf_strerror(nullptr);
    out->values.assign(static_cast<std::size_t>(out->info.frames * out->info.channels), 0);
    const sf_count_t got = sf_read_short(file, out->values.data(), static_cast<sf_count_t>(out->values.size()));
    sf_close(file);
    if (got != static_cast<sf_count_t>(out->values.size())) {
        return ::testing::AssertionFailure() << "libsndfile read " << got << " of " << out->values.size() << " values";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult peer_write(const std::string& path, int subtype, int channels, int rate,
                                      const std::vector<short>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return ::testing::AssertionFailure() << "libsndfile cannot create it: " << sf_strerror(nullptr);
    const sf_count_t put = sf_write_short(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size()));
    const int closed = sf_close(file);
    if (put != static_cast<sf_count_t>(interleaved.size()) || closed != 0) {
        return ::testing::AssertionFailure() << "libsndfile wrote " << put << " of " << interleaved.size();
    }
    return ::testing::AssertionSuccess();
}

// Our reader's result as interleaved 16-bit values.
struct OurRead {
    Status status;
    int32_t sample_rate = 0;
    int32_t sample_count = 0;
    std::vector<int> values;
};

int to_int16(double x) {
    const double scaled = x * 32768.0;
    EXPECT_EQ(scaled, std::trunc(scaled)) << "not on the 16-bit grid: " << x;
    return static_cast<int>(scaled);
}

template <Status (*Read)(MonoSignal*, const char*)>
OurRead read_ours_mono(const std::string& path) {
    MonoSignal s;
    OurRead r;
    r.status = Read(&s, path.c_str());
    r.sample_rate = s.sample_rate;
    r.sample_count = s.sample_count;
    for (int32_t i = 0; i < s.sample_count; ++i) r.values.push_back(to_int16(s.samples[i]));
    std::free(s.samples);
    return r;
}

template <Status (*Read)(StereoSignal*, const char*)>
OurRead read_ours_stereo(const std::string& path) {
    StereoSignal s;
    OurRead r;
    r.status = Read(&s, path.c_str());
    r.sample_rate = s.sample_rate;
    r.sample_count = s.sample_count;
    for (int32_t i = 0; i < s.sample_count; ++i) {
        r.values.push_back(to_int16(s.left[i]));
        r.values.push_back(to_int16(s.right[i]));
    }
    std::free(s.left);
    std::free(s.right);
    return r;
}

// Compares value by value and names the first few differences.
void expect_same_values(const std::vector<int>& ours, const std::vector<short>& peer, std::size_t count) {
    ASSERT_GE(ours.size(), count);
    ASSERT_GE(peer.size(), count);
    int reported = 0;
    for (std::size_t i = 0; i < count && reported < 10; ++i) {
        if (ours[i] != peer[i]) {
            ++reported;
            ADD_FAILURE() << "value " << i << ": ours " << ours[i] << ", libsndfile " << peer[i];
        }
    }
}

uint32_t le32_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
unsigned le16_at(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::string id_at(const Bytes& b, std::size_t at) {
    return b.size() >= at + 4 ? std::string(reinterpret_cast<const char*>(&b[at]), 4) : std::string("?");
}

using test_support::full_range_signal;

// ----------------------------------------------------------------------------
// Our writers, libsndfile reading

struct OurWriterCase {
    const char* name;
    int subtype;  // what libsndfile must recognise
    int channels;
    std::function<Status(const std::vector<double>&, int32_t rate, const std::string&)> write;
    std::function<OurRead(const std::string&)> read;
};

template <Status (*Write)(const MonoSignal*, const char*)>
Status write_ours_mono(const std::vector<double>& x, int32_t rate, int32_t bits, const std::string& path) {
    MonoSignal s{rate, bits, static_cast<int32_t>(x.size()), const_cast<double*>(x.data())};
    return Write(&s, path.c_str());
}

template <Status (*Write)(const StereoSignal*, const char*)>
Status write_ours_stereo(const std::vector<double>& x, int32_t rate, int32_t bits, const std::string& path) {
    // The right channel is the signal backwards, so that the channels differ.
    std::vector<double> right(x.rbegin(), x.rend());
    StereoSignal s{rate, bits, static_cast<int32_t>(x.size()), const_cast<double*>(x.data()), right.data()};
    return Write(&s, path.c_str());
}

std::vector<OurWriterCase> our_writer_cases() {
    using namespace std::placeholders;
    return {
        {"pcm8 mono", SF_FORMAT_PCM_U8, 1, std::bind(write_ours_mono<sigkit::write_pcm8_mono>, _1, _2, 8, _3),
         read_ours_mono<sigkit::read_pcm8_mono>},
        {"pcm8 stereo", SF_FORMAT_PCM_U8, 2, std::bind(write_ours_stereo<sigkit::write_pcm8_stereo>, _1, _2, 8, _3),
         read_ours_stereo<sigkit::read_pcm8_stereo>},
        {"pcm16 mono", SF_FORMAT_PCM_16, 1, std::bind(write_ours_mono<sigkit::write_pcm16_mono>, _1, _2, 16, _3),
         read_ours_mono<sigkit::read_pcm16_mono>},
        {"pcm16 stereo", SF_FORMAT_PCM_16, 2,
         std::bind(write_ours_stereo<sigkit::write_pcm16_stereo>, _1, _2, 16, _3),
         read_ours_stereo<sigkit::read_pcm16_stereo>},
        {"mu-law", SF_FORMAT_ULAW, 1, std::bind(write_ours_mono<sigkit::write_mulaw_mono>, _1, _2, 16, _3),
         read_ours_mono<sigkit::read_mulaw_mono>},
        {"A-law", SF_FORMAT_ALAW, 1, std::bind(write_ours_mono<sigkit::write_alaw_mono>, _1, _2, 16, _3),
         read_ours_mono<sigkit::read_alaw_mono>},
        {"IMA ADPCM", SF_FORMAT_IMA_ADPCM, 1,
         std::bind(write_ours_mono<sigkit::write_ima_adpcm_mono>, _1, _2, 16, _3),
         read_ours_mono<sigkit::read_ima_adpcm_mono>},
    };
}

TEST(SndfileReadsOurFiles, EveryWriterDecodesToWhatOurReaderReturns) {
    TempDir dir;
    const std::string path = dir.file("ours.wav");
    for (std::size_t length : {full_range_signal().size(), full_range_signal().size() - 1}) {
        std::vector<double> x = full_range_signal();
        x.resize(length);  // both parities: the mono 8-bit and G.711 files get a pad byte once
        for (const OurWriterCase& c : our_writer_cases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " samples");
            ASSERT_EQ(c.write(x, 8000, path), Status::ok);
            const OurRead ours = c.read(path);
            ASSERT_EQ(ours.status, Status::ok);
            PeerRead peer;
            ASSERT_TRUE(peer_read(path, &peer));
            EXPECT_EQ(peer.info.format, SF_FORMAT_WAV | c.subtype);
            EXPECT_EQ(peer.info.channels, c.channels);
            EXPECT_EQ(peer.info.samplerate, 8000);
            std::size_t frames = static_cast<std::size_t>(ours.sample_count);
            if (c.subtype == SF_FORMAT_IMA_ADPCM) {
                // Our dwSampleLength counts one sample more than the blocks
                // hold, and our reader yields it as a final 0.0; libsndfile
                // decodes the blocks' samples only.
                ASSERT_EQ(ours.sample_count, 505 * static_cast<int32_t>(length / 505) + 1);
                EXPECT_EQ(ours.values.back(), 0);
                frames -= 1;
            }
            ASSERT_EQ(peer.info.frames, static_cast<sf_count_t>(frames));
            expect_same_values(ours.values, peer.values, frames * c.channels);
        }
    }
}

TEST(SndfileReadsOurFiles, ImaAdpcmFileWithoutBlocks) {
    // Fewer than 505 samples: the 60-byte header alone.
    TempDir dir;
    const std::string path = dir.file("empty.wav");
    const std::vector<double> x(100, 0.25);
    ASSERT_EQ(write_ours_mono<sigkit::write_ima_adpcm_mono>(x, 8000, 16, path), Status::ok);
    PeerRead peer;
    ASSERT_TRUE(peer_read(path, &peer));
    EXPECT_EQ(peer.info.format, SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM);
    EXPECT_EQ(peer.info.frames, 0);
}

// ----------------------------------------------------------------------------
// libsndfile writing, our readers reading

// Every 16-bit value once, ascending.
std::vector<short> every_value() {
    std::vector<short> v;
    for (int s = -32768; s <= 32767; ++s) v.push_back(static_cast<short>(s));
    return v;
}

// A full-scale sine sweep with steps between the extremes, for the adaptive
// coder: slow and fast changes, clipping and silence.
std::vector<short> sweep_values(std::size_t n) {
    std::vector<short> v;
    for (std::size_t i = 0; i < n; ++i) {
        double x = 1.2 * std::sin(0.00005 * static_cast<double>(i * i));
        if (i % 997 < 5) x = (i % 2) ? 1.0 : -1.0;
        if (i % 1500 > 1400) x = 0.0;
        v.push_back(sigkit::sample_to_pcm16(x));
    }
    return v;
}

std::vector<short> interleave(const std::vector<short>& left) {
    std::vector<short> v;
    for (std::size_t i = 0; i < left.size(); ++i) {
        v.push_back(left[i]);
        v.push_back(left[left.size() - 1 - i]);
    }
    return v;
}

struct PeerWriterCase {
    const char* name;
    int subtype;
    int channels;
    int rate;
    std::vector<short> values;
    std::function<OurRead(const std::string&)> read;
    std::size_t header_size;                 // where our reader takes the data from
    std::vector<std::pair<std::size_t, const char*>> ids;  // as our reader checks them
};

std::vector<PeerWriterCase> peer_writer_cases() {
    std::vector<short> odd = every_value();
    odd.pop_back();  // an odd count, so that the mono 8-bit and G.711 files carry a pad byte
    const std::vector<std::pair<std::size_t, const char*>> pcm_ids = {
        {0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {36, "data"}};
    const std::vector<std::pair<std::size_t, const char*>> g711_ids = {
        {0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {38, "fact"}, {50, "data"}};
    const std::vector<std::pair<std::size_t, const char*>> ima_ids = {
        {0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {40, "fact"}, {52, "data"}};
    return {
        {"pcm8 mono", SF_FORMAT_PCM_U8, 1, 8000, odd, read_ours_mono<sigkit::read_pcm8_mono>, 44, pcm_ids},
        {"pcm8 stereo", SF_FORMAT_PCM_U8, 2, 8000, interleave(odd), read_ours_stereo<sigkit::read_pcm8_stereo>, 44,
         pcm_ids},
        {"pcm16 mono", SF_FORMAT_PCM_16, 1, 8000, every_value(), read_ours_mono<sigkit::read_pcm16_mono>, 44, pcm_ids},
        {"pcm16 stereo", SF_FORMAT_PCM_16, 2, 8000, interleave(every_value()),
         read_ours_stereo<sigkit::read_pcm16_stereo>, 44, pcm_ids},
        {"mu-law", SF_FORMAT_ULAW, 1, 8000, odd, read_ours_mono<sigkit::read_mulaw_mono>, 58, g711_ids},
        {"A-law", SF_FORMAT_ALAW, 1, 8000, odd, read_ours_mono<sigkit::read_alaw_mono>, 58, g711_ids},
        {"IMA ADPCM 8000 Hz", SF_FORMAT_IMA_ADPCM, 1, 8000, sweep_values(20000),
         read_ours_mono<sigkit::read_ima_adpcm_mono>, 60, ima_ids},
        {"IMA ADPCM 22050 Hz", SF_FORMAT_IMA_ADPCM, 1, 22050, sweep_values(20000),
         read_ours_mono<sigkit::read_ima_adpcm_mono>, 60, ima_ids},
        {"IMA ADPCM 44100 Hz", SF_FORMAT_IMA_ADPCM, 1, 44100, sweep_values(20000),
         read_ours_mono<sigkit::read_ima_adpcm_mono>, 60, ima_ids},
    };
}

TEST(OurReadersReadSndfileFiles, LayoutIsTheOneOurReadersExpect) {
    TempDir dir;
    const std::string path = dir.file("peer.wav");
    for (const PeerWriterCase& c : peer_writer_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer_write(path, c.subtype, c.channels, c.rate, c.values));
        const Bytes file = read_file(path);
        for (const auto& [offset, id] : c.ids) EXPECT_EQ(id_at(file, offset), id) << "at " << offset;
        const uint32_t data_size = le32_at(file, c.header_size - 4);
        // Sample data run from the end of the fixed header to the end of the
        // file, bar a pad byte after odd data.
        EXPECT_EQ(file.size(), c.header_size + data_size + data_size % 2);
        if (c.subtype == SF_FORMAT_IMA_ADPCM) {
            const unsigned block_align = le16_at(file, 32), per_block = le16_at(file, 38);
            EXPECT_EQ(per_block, (block_align - 4) * 2 + 1);
            EXPECT_EQ(data_size % block_align, 0u);
            if (c.rate == 8000) {
                EXPECT_EQ(block_align, 256u);  // the same blocks as our writer's
            }
        }
    }
}

TEST(OurReadersReadSndfileFiles, EachEncodingDecodesToWhatLibsndfileDecodes) {
    TempDir dir;
    const std::string path = dir.file("peer.wav");
    for (const PeerWriterCase& c : peer_writer_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer_write(path, c.subtype, c.channels, c.rate, c.values));
        PeerRead peer;
        ASSERT_TRUE(peer_read(path, &peer));
        const OurRead ours = c.read(path);
        ASSERT_EQ(ours.status, Status::ok);
        EXPECT_EQ(ours.sample_rate, c.rate);
        ASSERT_EQ(ours.sample_count, peer.info.frames);
        ASSERT_EQ(ours.values.size(), peer.values.size());
        expect_same_values(ours.values, peer.values, peer.values.size());
    }
}

// ----------------------------------------------------------------------------
// Both encoders side by side

TEST(EncodersAgreeWithLibsndfile, SameCodewordsAndBlocksForTheSameValues) {
    // G.711 is a fixed law, so the two encoders must agree on every 16-bit
    // value. For IMA ADPCM the format leaves the encoder some freedom (the
    // first step index, what a block header carries); libsndfile makes the
    // same choices as our writer (index 0 at the start, carried from block to
    // block, the block's own first sample in its header), so whole blocks
    // come out byte for byte the same. Should a later libsndfile choose
    // differently, only this IMA ADPCM row would notice; decoding would still
    // agree (the tests above).
    struct Case {
        const char* name;
        int subtype;
        Status (*write)(const MonoSignal*, const char*);
        std::vector<short> values;
        std::size_t header_size;
    };
    const Case cases[] = {
        {"mu-law", SF_FORMAT_ULAW, sigkit::write_mulaw_mono, every_value(), 58},
        {"A-law", SF_FORMAT_ALAW, sigkit::write_alaw_mono, every_value(), 58},
        {"IMA ADPCM", SF_FORMAT_IMA_ADPCM, sigkit::write_ima_adpcm_mono, sweep_values(40 * 505), 60},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(peer_write(dir.file("peer.wav"), c.subtype, 1, 8000, c.values));
        std::vector<double> x;
        for (short v : c.values) x.push_back(v / 32768.0);  // exactly v after quantisation
        MonoSignal signal{8000, 16, static_cast<int32_t>(x.size()), x.data()};
        ASSERT_EQ(c.write(&signal, dir.file("ours.wav").c_str()), Status::ok);
        const Bytes ours = read_file(dir.file("ours.wav")), peer = read_file(dir.file("peer.wav"));
        ASSERT_EQ(ours.size(), peer.size());
        int reported = 0;
        for (std::size_t i = c.header_size; i < ours.size() && reported < 10; ++i) {
            if (ours[i] != peer[i]) {
                ++reported;
                ADD_FAILURE() << "data byte " << i - c.header_size << ": ours " << int{ours[i]} << ", libsndfile "
                              << int{peer[i]};
            }
        }
    }
}

}  // namespace
