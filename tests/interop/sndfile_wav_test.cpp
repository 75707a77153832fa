// libsndfile as the peer of read_wav, write_wav and probe_wav: every
// encoding libsndfile writes, in 1, 2 and 6 channels, as WAV, WAVEX and
// RF64, with and without a title and artist (a LIST chunk), must read to
// exactly the doubles libsndfile decodes; every file write_wav writes must
// read in libsndfile to exactly what read_wav gives back. Doubles are
// compared bit for bit (NaN included).

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "sigkit/codec/ima_adpcm.hpp"
#include "sigkit/wav/internal/seam.hpp"
#include "tests/support/files.hpp"
#include "tests/support/signals.hpp"
#include "tests/support/wav_bytes.hpp"

namespace {

using sigkit::MultiSignal;
using sigkit::SampleEncoding;
using sigkit::Status;
using test_support::Bytes;
using test_support::TempDir;

struct PeerFile {
    SF_INFO info{};
    std::vector<double> samples;
};

// libsndfile's decoding with its default normalisation, which these tests
// take to be c / 2^(n-1) for an n-bit code (see SndfileNormalisation).
::testing::AssertionResult peer_read(const std::string& path, PeerFile* out) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &out->info);
    if (!file) return ::testing::AssertionFailure() << "libsndfile cannot open it: " << sf_strerror(nullptr);
    out->samples.assign(static_cast<std::size_t>(out->info.frames * out->info.channels), 0.0);
    const sf_count_t got = sf_readf_double(file, out->samples.data(), out->info.frames);
    sf_close(file);
    if (got != out->info.frames) {
        return ::testing::AssertionFailure() << "libsndfile read " << got << " of " << out->info.frames << " frames";
    }
    return ::testing::AssertionSuccess();
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same_samples(const MultiSignal& ours, const std::vector<double>& peer) {
    ASSERT_EQ(static_cast<std::size_t>(ours.frame_count * ours.channel_count), peer.size());
    int reported = 0;
    for (std::size_t i = 0; i < peer.size() && reported < 10; ++i) {
        if (!same_bits(ours.samples[i], peer[i])) {
            ++reported;
            ADD_FAILURE() << "value " << i << ": ours " << ours.samples[i] << ", libsndfile " << peer[i];
        }
    }
}

struct Subtype {
    int sf;
    SampleEncoding encoding;
    int bits;  // of a code, for the normalisation check; 0 for float
};

const Subtype subtypes[] = {
    {SF_FORMAT_PCM_U8, SampleEncoding::pcm_u8, 8},     {SF_FORMAT_PCM_16, SampleEncoding::pcm_s16, 16},
    {SF_FORMAT_PCM_24, SampleEncoding::pcm_s24, 24},   {SF_FORMAT_PCM_32, SampleEncoding::pcm_s32, 32},
    {SF_FORMAT_FLOAT, SampleEncoding::float32, 0},     {SF_FORMAT_DOUBLE, SampleEncoding::float64, 0},
    {SF_FORMAT_ULAW, SampleEncoding::mulaw, 16},       {SF_FORMAT_ALAW, SampleEncoding::alaw, 16},
    {SF_FORMAT_IMA_ADPCM, SampleEncoding::ima_adpcm, 16}, {SF_FORMAT_MS_ADPCM, SampleEncoding::ms_adpcm, 16},
};

struct Major {
    int sf;
    const char* name;
    sigkit::WavContainer container;
    bool strings;  ///< libsndfile writes title and artist (in a LIST chunk)
};

const Major majors[] = {{SF_FORMAT_WAV, "WAV", sigkit::WavContainer::riff, true},
                        {SF_FORMAT_WAVEX, "WAVEX", sigkit::WavContainer::riff, true},
                        {SF_FORMAT_RF64, "RF64", sigkit::WavContainer::rf64, true},
                        {SF_FORMAT_W64, "W64", sigkit::WavContainer::w64, false}};

// A signal for libsndfile to quantise, within -1 .. +1: its G.711
// encoders index tables with the scaled value and are not to be fed
// anything beyond full scale.
std::vector<double> peer_signal(std::size_t frames, int channels) {
    std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
    for (double& v : x) {
        if (!(v >= -1.0)) v = -1.0;
        if (v > 1.0) v = 1.0;
    }
    return x;
}

bool has_chunk(const sigkit::WavInfo& info, const char* id) {
    for (int32_t i = 0; i < info.chunk_count && i < sigkit::wav_listed_chunks_max; ++i) {
        if (std::strcmp(info.chunks[i].id, id) == 0) return true;
    }
    return false;
}

TEST(SndfileFilesReadByReadWav, EverySubtypeChannelCountAndContainer) {
    TempDir dir;
    const std::string path = dir.file("peer.wav");
    int written = 0;
    for (const Major& major : majors) {
        for (const Subtype& subtype : subtypes) {
            for (int channels : {1, 2, 6}) {
                for (bool tagged : {false, true}) {
                    if (tagged && !major.strings) continue;
                    SCOPED_TRACE(std::string(major.name) + " " + sigkit::sample_encoding_name(subtype.encoding) + ", " +
                                 std::to_string(channels) + " channels" + (tagged ? ", title and artist" : ""));
                    SF_INFO info{};
                    info.samplerate = 44100;
                    info.channels = channels;
                    info.format = major.sf | subtype.sf;
                    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
                    if (!file) {
                        // libsndfile writes ADPCM only as WAV and W64, in one or two channels.
                        const bool adpcm = subtype.encoding == SampleEncoding::ima_adpcm ||
                                           subtype.encoding == SampleEncoding::ms_adpcm;
                        EXPECT_TRUE(adpcm && ((major.sf != SF_FORMAT_WAV && major.sf != SF_FORMAT_W64) || channels > 2))
                            << sf_strerror(nullptr);
                        continue;
                    }
                    if (tagged) {
                        ASSERT_EQ(sf_set_string(file, SF_STR_TITLE, "A title"), 0);
                        ASSERT_EQ(sf_set_string(file, SF_STR_ARTIST, "An artist"), 0);
                    }
                    const std::size_t frames = 3001;  // ADPCM: a last partial block
                    const std::vector<double> x = peer_signal(frames, channels);
                    ASSERT_EQ(sf_writef_double(file, x.data(), static_cast<sf_count_t>(frames)),
                              static_cast<sf_count_t>(frames));
                    ASSERT_EQ(sf_close(file), 0);
                    ++written;

                    PeerFile peer;
                    ASSERT_TRUE(peer_read(path, &peer));
                    sigkit::WavInfo probed;
                    ASSERT_EQ(sigkit::probe_wav(&probed, path.c_str()), Status::ok);
                    EXPECT_EQ(probed.container, major.container);
                    EXPECT_EQ(probed.encoding, subtype.encoding);
                    EXPECT_EQ(probed.channel_count, channels);
                    EXPECT_EQ(probed.sample_rate, 44100);
                    EXPECT_EQ(probed.frame_count, peer.info.frames);
                    EXPECT_FALSE(probed.length_unknown);
                    EXPECT_FALSE(probed.truncated);
                    if (tagged) {
                        EXPECT_TRUE(has_chunk(probed, "LIST"));
                    }

                    sigkit::SignalHolder<MultiSignal> ours;
                    ASSERT_EQ(sigkit::read_wav(ours.get(), path.c_str()), Status::ok);
                    EXPECT_EQ(ours->sample_rate, 44100);
                    EXPECT_EQ(ours->channel_count, channels);
                    expect_same_samples(*ours, peer.samples);
                }
            }
        }
    }
    // Every per-sample subtype everywhere (W64 untagged), ADPCM as WAV and W64 in 1 and 2 channels.
    EXPECT_EQ(written, 3 * 8 * 3 * 2 + 2 * 2 * 2 + 8 * 3 + 2 * 2);
}

TEST(SndfileFilesReadByReadWav, SndfileNormalisationIsCodeOverTwoToTheNMinusOne) {
    // The codes at both ends and around zero, written as raw data behind a
    // header of ours, decode in libsndfile to c / 2^(n-1) ((u - 128) / 128
    // for 8 bits): the scale read_wav uses.
    TempDir dir;
    struct Case {
        int bits;
        std::vector<int64_t> codes;
    };
    const Case cases[] = {{8, {0, 1, 127, 128, 129, 255}},
                          {16, {-32768, -1, 0, 1, 32767}},
                          {24, {-8388608, -1, 0, 1, 8388607}},
                          {32, {INT32_MIN, -1, 0, 1, INT32_MAX}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const int bytes = c.bits / 8;
        Bytes data;
        for (int64_t code : c.codes) test_support::put_le(&data, static_cast<uint64_t>(code), bytes);
        const Bytes file = test_support::wave_form(
            {test_support::chunk("fmt ", c.bits <= 16 ? test_support::fmt_contents(1, 1, 8000, static_cast<uint16_t>(c.bits),
                                                                                   static_cast<uint16_t>(bytes))
                                                      : test_support::fmt_extensible(1, 1, 8000, static_cast<uint16_t>(c.bits),
                                                                                     static_cast<uint16_t>(c.bits), 4)),
             test_support::chunk("data", data)});
        test_support::write_file(dir.file("n.wav"), file);
        PeerFile peer;
        ASSERT_TRUE(peer_read(dir.file("n.wav"), &peer));
        ASSERT_EQ(peer.samples.size(), c.codes.size());
        for (std::size_t i = 0; i < c.codes.size(); ++i) {
            const double expected = c.bits == 8 ? (static_cast<double>(c.codes[i]) - 128) / 128
                                                : std::ldexp(static_cast<double>(c.codes[i]), 1 - c.bits);
            EXPECT_EQ(peer.samples[i], expected) << c.codes[i];
        }
        sigkit::SignalHolder<MultiSignal> ours;
        ASSERT_EQ(sigkit::read_wav(ours.get(), dir.file("n.wav").c_str()), Status::ok);
        expect_same_samples(*ours, peer.samples);
    }
}

TEST(WriteWavFilesReadBySndfile, EveryEncodingAndChannelCount) {
    TempDir dir;
    const std::string path = dir.file("ours.wav");
    const SampleEncoding encodings[] = {SampleEncoding::pcm_u8, SampleEncoding::pcm_s16, SampleEncoding::pcm_s24,
                                     SampleEncoding::pcm_s32, SampleEncoding::float32, SampleEncoding::float64,
                                     SampleEncoding::mulaw,  SampleEncoding::alaw,    SampleEncoding::ima_adpcm};
    const int expected_subtype[] = {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24,
                                    SF_FORMAT_PCM_32, SF_FORMAT_FLOAT,  SF_FORMAT_DOUBLE,
                                    SF_FORMAT_ULAW,   SF_FORMAT_ALAW,   SF_FORMAT_IMA_ADPCM};
    for (std::size_t e = 0; e < sizeof encodings / sizeof encodings[0]; ++e) {
        for (int channels : {1, 2, 6}) {
            if (encodings[e] == SampleEncoding::ima_adpcm && channels != 1) continue;
            for (std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{6023}}) {
                SCOPED_TRACE(std::string(sigkit::sample_encoding_name(encodings[e])) + ", " + std::to_string(channels) +
                             " channels, " + std::to_string(frames) + " frames");
                std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
                const MultiSignal signal{48000, 0, channels, static_cast<int64_t>(frames), x.data()};
                ASSERT_EQ(sigkit::write_wav(&signal, path.c_str(), encodings[e]), Status::ok);
                sigkit::SignalHolder<MultiSignal> ours;
                ASSERT_EQ(sigkit::read_wav(ours.get(), path.c_str()), Status::ok);
                PeerFile peer;
                ASSERT_TRUE(peer_read(path, &peer));
                // Mono and stereo beyond 16 bits, and more channels, are EXTENSIBLE.
                const bool extensible = channels > 2 || sigkit::wav_encoding_bits(encodings[e]) > 16;
                EXPECT_EQ(peer.info.format, (extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | expected_subtype[e]);
                EXPECT_EQ(peer.info.channels, channels);
                EXPECT_EQ(peer.info.samplerate, 48000);
                EXPECT_EQ(peer.info.frames, ours->frame_count);
                expect_same_samples(*ours, peer.samples);
            }
        }
    }
}

TEST(WriteW64FilesReadBySndfile, EveryEncodingAndChannelCountThroughTheAudioInterface) {
    TempDir dir;
    const std::string path = dir.file("ours.w64");
    const struct {
        SampleEncoding encoding;
        int subtype;
    } encodings[] = {{SampleEncoding::pcm_u8, SF_FORMAT_PCM_U8},       {SampleEncoding::pcm_s16, SF_FORMAT_PCM_16},
                     {SampleEncoding::pcm_s24, SF_FORMAT_PCM_24},      {SampleEncoding::pcm_s32, SF_FORMAT_PCM_32},
                     {SampleEncoding::float32, SF_FORMAT_FLOAT},       {SampleEncoding::float64, SF_FORMAT_DOUBLE},
                     {SampleEncoding::mulaw, SF_FORMAT_ULAW},          {SampleEncoding::alaw, SF_FORMAT_ALAW},
                     {SampleEncoding::ima_adpcm, SF_FORMAT_IMA_ADPCM}};
    for (const auto& e : encodings) {
        for (int channels : {1, 2, 6}) {
            if (!sigkit::wav_encoding_writable(e.encoding, channels)) continue;
            for (std::size_t frames : {std::size_t{0}, std::size_t{1}, std::size_t{6023}}) {
                SCOPED_TRACE(std::string(sigkit::sample_encoding_name(e.encoding)) + ", " + std::to_string(channels) +
                             " channels, " + std::to_string(frames) + " frames");
                std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
                const MultiSignal signal{48000, 0, channels, static_cast<int64_t>(frames), x.data()};
                ASSERT_EQ(sigkit::write_audio(&signal, path.c_str(), sigkit::AudioFormat::w64, e.encoding), Status::ok);
                sigkit::SignalHolder<MultiSignal> ours;
                ASSERT_EQ(sigkit::read_audio(ours.get(), path.c_str()), Status::ok);
                PeerFile peer;
                ASSERT_TRUE(peer_read(path, &peer));
                EXPECT_EQ(peer.info.format, SF_FORMAT_W64 | e.subtype);
                EXPECT_EQ(peer.info.channels, channels);
                EXPECT_EQ(peer.info.samplerate, 48000);
                EXPECT_EQ(peer.info.frames, ours->frame_count);
                expect_same_samples(*ours, peer.samples);
            }
        }
    }
}

// An IMA ADPCM block whose codes walk the step index through every one of
// its 89 values, up and down, with every magnitude bit and both signs, so
// that every entry of the step table decides some decoded value.
Bytes step_walk_block() {
    std::vector<uint32_t> codes;
    int index = 0;
    const uint32_t up[] = {4, 12};               // index + 2
    const uint32_t down[] = {1, 2, 3, 9, 10, 11, 0, 8};  // index - 1
    std::size_t u = 0, d = 0;
    while (index < 88) {  // +2 -1: one index up per pair, every value met
        codes.push_back(up[u++ % 2]);
        index += 2;
        if (index >= 88) break;
        codes.push_back(down[d++ % 8]);
        index -= 1;
    }
    while (codes.size() < 504) codes.push_back(down[d++ % 8]);  // down to 0 and resting there
    Bytes block = {0x00, 0x00, 0x00, 0x00};  // first sample 0, step index 0
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        block.push_back(static_cast<unsigned char>(codes[i] | codes[i + 1] << 4));
    }
    return block;
}

TEST(ImaAdpcmStepTable, AHandMadeBlockThroughEveryStepIndexDecodesAsLibsndfileDecodesIt) {
    const Bytes block = step_walk_block();
    ASSERT_EQ(block.size(), 256u);
    // The codes really visit every index: follow the decoder's state.
    std::vector<bool> seen(89, false);
    sigkit::ImaState state{0, 0};
    for (std::size_t i = 4; i < block.size(); ++i) {
        for (uint32_t code : {block[i] & 0x0Fu, static_cast<uint32_t>(block[i] >> 4)}) {
            seen[static_cast<std::size_t>(state.step_index)] = true;
            sigkit::ima_decode(&state, code);
        }
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "step index " << i;

    Bytes extra;
    test_support::put_le(&extra, 505, 2);
    Bytes fact;
    test_support::put_le(&fact, 505, 4);
    const Bytes file = test_support::wave_form({test_support::chunk("fmt ", test_support::fmt_contents(0x11, 1, 8000, 4, 256, 2, extra)),
                                                test_support::chunk("fact", fact), test_support::chunk("data", block)});
    TempDir dir;
    test_support::write_file(dir.file("walk.wav"), file);
    PeerFile peer;
    ASSERT_TRUE(peer_read(dir.file("walk.wav"), &peer));
    ASSERT_EQ(peer.samples.size(), 505u);
    sigkit::SignalHolder<MultiSignal> ours;
    ASSERT_EQ(sigkit::read_wav(ours.get(), dir.file("walk.wav").c_str()), Status::ok);
    expect_same_samples(*ours, peer.samples);
    sigkit::SignalHolder<sigkit::MonoSignal> mono;
    ASSERT_EQ(sigkit::read_ima_adpcm_mono(mono.get(), dir.file("walk.wav").c_str()), Status::ok);
    ASSERT_EQ(mono->sample_count, 505);
    for (int32_t i = 0; i < 505; ++i) ASSERT_EQ(mono->samples[i], peer.samples[static_cast<std::size_t>(i)]) << i;
}

TEST(MsAdpcm, BlocksOfArbitraryCodesDecodeAsLibsndfileDecodesThem) {
    // Random block headers (any first samples, every standard predictor,
    // deltas from 16 to 4096) and random codes in mono and stereo blocks:
    // the decoder's rounding, clamps and adaptation must be libsndfile's.
    // The codes keep each channel's delta below 32768, as an encoder's do:
    // beyond that libsndfile's 32-bit arithmetic overflows, where ours
    // saturates.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    TempDir dir;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const uint16_t block_align = static_cast<uint16_t>(256 * channels);
        const uint16_t per_block = static_cast<uint16_t>((block_align - 7 * channels) * 2 / channels + 2);
        Bytes extra;
        test_support::put_le(&extra, per_block, 2);
        test_support::put_le(&extra, 7, 2);
        for (const auto& pair : std::vector<std::pair<int, int>>{{256, 0}, {512, -256}, {0, 0}, {192, 64},
                                                                 {240, 0}, {460, -208}, {392, -232}}) {
            test_support::put_le(&extra, static_cast<uint16_t>(pair.first), 2);
            test_support::put_le(&extra, static_cast<uint16_t>(pair.second), 2);
        }
        Bytes data;
        for (int b = 0; b < 40; ++b) {
            int delta[2];
            for (int c = 0; c < channels; ++c) data.push_back(static_cast<unsigned char>(next() % 7));
            for (int c = 0; c < channels; ++c) {
                delta[c] = 16 + static_cast<int>(next() % 4081);
                test_support::put_le(&data, static_cast<uint16_t>(delta[c]), 2);
            }
            for (int i = 0; i < 4 * channels; ++i) data.push_back(static_cast<unsigned char>(next()));
            std::vector<uint32_t> nibbles;
            for (int n = 0; n < 2 * (block_align - 7 * channels); ++n) {
                const int c = n % channels;
                uint32_t nibble = next() % 16;
                if (delta[c] * adaptation[nibble] / 256 >= 32768) nibble = next() % 4;  // shrinks it
                delta[c] = delta[c] * adaptation[nibble] / 256;
                if (delta[c] < 16) delta[c] = 16;
                nibbles.push_back(nibble);
            }
            for (std::size_t n = 0; n < nibbles.size(); n += 2) {
                data.push_back(static_cast<unsigned char>(nibbles[n] << 4 | nibbles[n + 1]));
            }
        }
        const Bytes file = test_support::wave_form(
            {test_support::chunk("fmt ", test_support::fmt_contents(2, static_cast<uint16_t>(channels), 8000, 4, block_align,
                                                                    32, extra)),
             test_support::chunk("data", data)});
        test_support::write_file(dir.file("ms.wav"), file);
        PeerFile peer;
        ASSERT_TRUE(peer_read(dir.file("ms.wav"), &peer));
        sigkit::SignalHolder<MultiSignal> ours;
        ASSERT_EQ(sigkit::read_wav(ours.get(), dir.file("ms.wav").c_str()), Status::ok);
        ASSERT_EQ(ours->frame_count, 40 * per_block);
        expect_same_samples(*ours, peer.samples);
        int clamped = 0;
        for (double v : peer.samples) clamped += v == -1.0 || v == 32767.0 / 32768;
        EXPECT_GT(clamped, 0) << "the codes should drive the predictor into its clamps";
    }
}

TEST(MsAdpcm, RunsOfTheLargestStepsThenSmallOnesDecodeAsLibsndfileDecodesThem) {
    // Runs of the codes that grow the step fastest (-8 and +7), which drive
    // the predictor into its 16-bit clamp, then runs of small codes that
    // bring the step back down: value by value as libsndfile decodes them.
    // Each run of large codes stops before the step reaches 32768, beyond
    // which libsndfile keeps it in 16 bits and wraps (ours saturates).
    const int adaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    const uint32_t small[] = {1, 0, 2, 15, 3, 14, 0, 1, 13, 2};
    const uint16_t block_align = 512;
    const uint16_t per_block = (block_align - 7) * 2 + 2;
    Bytes data;
    int largest_runs = 0;
    for (int b = 0; b < 4; ++b) {
        const uint32_t large = b % 2 == 0 ? 8 : 7;
        int delta = 16;
        data.push_back(static_cast<unsigned char>(b % 7));  // predictor
        test_support::put_le(&data, static_cast<uint16_t>(delta), 2);
        test_support::put_le(&data, static_cast<uint16_t>(b % 2 == 0 ? 1000 : -1000), 2);  // sample 1
        test_support::put_le(&data, 0, 2);                                                    // sample 2
        std::vector<uint32_t> nibbles;
        while (nibbles.size() < 2u * (block_align - 7)) {
            int run = 0;
            while (delta * adaptation[large] / 256 < 32768 && nibbles.size() < 2u * (block_align - 7)) {
                nibbles.push_back(large);
                delta = delta * adaptation[large] / 256;
                ++run;
            }
            if (run >= 6) ++largest_runs;
            for (uint32_t code : small) {
                if (nibbles.size() == 2u * (block_align - 7)) break;
                nibbles.push_back(code);
                delta = std::max(16, delta * adaptation[code] / 256);
            }
            for (int k = 0; k < 110 && nibbles.size() < 2u * (block_align - 7); ++k) {
                nibbles.push_back(small[k % 10]);
                delta = std::max(16, delta * adaptation[small[k % 10]] / 256);
            }
        }
        for (std::size_t n = 0; n < nibbles.size(); n += 2) {
            data.push_back(static_cast<unsigned char>(nibbles[n] << 4 | nibbles[n + 1]));
        }
    }
    ASSERT_GE(largest_runs, 8);
    Bytes extra;
    test_support::put_le(&extra, per_block, 2);
    test_support::put_le(&extra, 0, 2);  // no table: the standard one
    TempDir dir;
    test_support::write_file(
        dir.file("runs.wav"),
        test_support::wave_form({test_support::chunk("fmt ", test_support::fmt_contents(2, 1, 8000, 4, block_align, 4,
                                                                                         extra)),
                                 test_support::chunk("data", data)}));
    PeerFile peer;
    ASSERT_TRUE(peer_read(dir.file("runs.wav"), &peer));
    sigkit::SignalHolder<MultiSignal> ours;
    ASSERT_EQ(sigkit::read_wav(ours.get(), dir.file("runs.wav").c_str()), Status::ok);
    ASSERT_EQ(ours->frame_count, 4 * per_block);
    expect_same_samples(*ours, peer.samples);
    int at_clamp = 0;
    for (double v : peer.samples) at_clamp += v == -1.0 || v == 32767.0 / 32768;
    EXPECT_GT(at_clamp, 20) << "the runs should drive the predictor into its clamps";
}

// The streaming writer's files that no close completed: the RIFF and data
// sizes left at 0xFFFFFFFF (a pipe, a killed process), and the RF64 file
// that close makes past the threshold. libsndfile reads each to read_wav's
// doubles.
TEST(StreamedFilesReadBySndfile, PlaceholdersAKilledWriterAndRf64) {
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(3000, 2);
    struct Case {
        const char* what;
        SampleEncoding encoding;
        std::function<void(const std::string&)> make;
    };
    auto streamed = [&](SampleEncoding e, int64_t frames, bool close, uint64_t rf64_threshold = UINT64_MAX) {
        return [&x, e, frames, close, rf64_threshold](const std::string& path) {
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                sigkit::WavWriter w;
                if (w.open(path.c_str(), e, 44100, 2, sigkit::WavWriterOptions{rf64_threshold}) != Status::ok) _exit(2);
                if (w.write(x.data(), frames) != Status::ok) _exit(3);
                if (w.flush() != Status::ok) _exit(4);
                if (close && w.close() != Status::ok) _exit(5);
                _exit(0);  // without close: as if the process were killed
            }
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        };
    };
    const Case cases[] = {
        {"killed, 16-bit", SampleEncoding::pcm_s16, streamed(SampleEncoding::pcm_s16, 2000, false)},
        {"killed, float", SampleEncoding::float32, streamed(SampleEncoding::float32, 2000, false)},
        {"killed, A-law", SampleEncoding::alaw, streamed(SampleEncoding::alaw, 2000, false)},
        {"RF64 past the threshold, 24-bit", SampleEncoding::pcm_s24, streamed(SampleEncoding::pcm_s24, 3000, true, 100)},
        {"RF64 past the threshold, float", SampleEncoding::float32, streamed(SampleEncoding::float32, 3000, true, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("streamed.wav");
        c.make(path);
        sigkit::SignalHolder<MultiSignal> ours;
        ASSERT_EQ(sigkit::read_wav(ours.get(), path.c_str()), Status::ok);
        PeerFile peer;
        ASSERT_TRUE(peer_read(path, &peer));
        EXPECT_EQ(peer.info.frames, ours->frame_count);
        expect_same_samples(*ours, peer.samples);
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, path.c_str()), Status::ok);
        EXPECT_EQ(info.encoding, c.encoding);
        if (std::string(c.what).rfind("RF64", 0) == 0) {
            EXPECT_EQ(info.container, sigkit::WavContainer::rf64);
            EXPECT_EQ((peer.info.format & SF_FORMAT_TYPEMASK), SF_FORMAT_RF64);
            EXPECT_EQ(ours->frame_count, 3000);
        } else {
            EXPECT_TRUE(info.length_unknown);
            EXPECT_EQ(ours->frame_count, 2000);
        }
    }
}

TEST(SndfileFilesReadByReadWav, FixturesThatLibsndfileOpens) {
    // The fixture folder's files (Wave64 too), ours and other writers': where libsndfile
    // opens a file, it decodes the frames read_wav returns.
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SIGKIT_WAV_FIXTURES)) {
        if (entry.path().extension() != ".wav" && entry.path().extension() != ".w64") continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) continue;
        sf_close(file);
        PeerFile peer;
        ASSERT_TRUE(peer_read(path, &peer));
        if (entry.path().filename() == "data_size_zero.wav") {
            // The one difference: libsndfile takes the size 0 at its word,
            // read_wav as the mark of a writer that could not seek back.
            EXPECT_EQ(peer.info.frames, 0);
            continue;
        }
        if (entry.path().filename() == "ffmpeg_float.w64") {
            // libsndfile does not resolve WAVE_FORMAT_EXTENSIBLE in Wave64:
            // it takes these floats for 32-bit PCM (probe_wav: float32, as
            // the sub-format GUID says).
            EXPECT_EQ(peer.info.format, SF_FORMAT_W64 | SF_FORMAT_PCM_32);
            continue;
        }
        sigkit::SignalHolder<MultiSignal> ours;
        const Status status = sigkit::read_wav(ours.get(), path.c_str());
        EXPECT_TRUE(status == Status::ok || status == Status::data_truncated);
        EXPECT_EQ(ours->frame_count, peer.info.frames);
        expect_same_samples(*ours, peer.samples);
        ++compared;
    }
    EXPECT_GE(compared, 15);
}

}  // namespace
