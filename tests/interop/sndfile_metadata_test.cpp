// libsndfile as a peer for metadata: it must read the INFO tags, cue points
// and bext that sigkit writes, and sigkit must read the ones it writes.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/support/files.hpp"
#include "tests/support/metadata.hpp"

namespace {

using sigkit::Status;

TEST(SndfileMetadata, ReadsTheTagsCuePointsAndBextSigkitWrites) {
    test_support::TempDir dir;
    sigkit::AudioMetadata m = test_support::every_metadata_kind();
    m.tags = {{"INAM", "A title"}, {"IART", "An artist"}, {"ICMT", "A comment, odd"}};
    // (The record's "cart" and "PEAK" hold stand-in bytes that libsndfile
    // rightly refuses as those chunks. libsndfile 1.2 also loses its way
    // after a "smpl" chunk of odd size and its pad byte, so the sampler
    // data here are 4 bytes.)
    m.chunks = {{"abcd", "xyz", false}, {"id3 ", "ID3 tag", true}};
    m.sampler->sampler_data = "wxyz";
    const std::string path = dir.file("sigkit.wav");
    {
        sigkit::WavWriter out;
        sigkit::WavWriterOptions options;
        options.metadata = &m;
        ASSERT_EQ(out.open(path.c_str(), sigkit::SampleEncoding::pcm_s16, 44100, 1, options), Status::ok);
        const std::vector<double> frames(6000, 0.25);
        ASSERT_EQ(out.write(frames.data(), 6000), Status::ok);
        ASSERT_EQ(out.close(), Status::ok);
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, 6000);
    auto text = [file](int kind) {
        const char* s = sf_get_string(file, kind);
        return s ? std::string(s) : std::string("(none)");
    };
    EXPECT_EQ(text(SF_STR_TITLE), "A title");
    EXPECT_EQ(text(SF_STR_ARTIST), "An artist");
    EXPECT_EQ(text(SF_STR_COMMENT), "A comment, odd");

    SF_CUES cues{};
    ASSERT_EQ(sf_command(file, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(cues.cue_count, m.cues.size());
    for (std::size_t i = 0; i < m.cues.size(); ++i) {
        EXPECT_EQ(static_cast<uint32_t>(cues.cue_points[i].indx), m.cues[i].id);
        EXPECT_EQ(cues.cue_points[i].position, m.cues[i].position);
        EXPECT_EQ(cues.cue_points[i].sample_offset, m.cues[i].sample_offset);
        EXPECT_EQ(std::memcmp(&cues.cue_points[i].fcc_chunk, "data", 4), 0);
    }

    SF_BROADCAST_INFO bext{};
    ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    const sigkit::BroadcastInfo& b = *m.broadcast;
    EXPECT_EQ(std::string(bext.description), b.description);
    EXPECT_EQ(std::string(bext.originator), b.originator);
    EXPECT_EQ(std::string(bext.originator_reference), b.originator_reference);
    EXPECT_EQ(std::string(bext.origination_date, 10), b.origination_date);
    EXPECT_EQ(std::string(bext.origination_time, 8), b.origination_time);
    EXPECT_EQ(bext.time_reference_low, static_cast<uint32_t>(b.time_reference));
    EXPECT_EQ(bext.time_reference_high, static_cast<uint32_t>(b.time_reference >> 32));
    EXPECT_EQ(bext.version, b.version);
    EXPECT_EQ(bext.loudness_value, b.loudness_value);
    EXPECT_EQ(bext.max_shortterm_loudness, b.max_short_term_loudness);
    EXPECT_EQ(std::memcmp(bext.umid, b.umid.data(), 64), 0);
    EXPECT_EQ(std::string(bext.coding_history, bext.coding_history_size).substr(0, b.coding_history.size()),
              b.coding_history);
    sf_close(file);
}

TEST(SndfileMetadata, SigkitReadsTheTagsCuePointsAndBextLibsndfileWrites) {
    test_support::TempDir dir;
    const std::string path = dir.file("sndfile.wav");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "Described by libsndfile");
    std::strcpy(bext.originator, "sndfile test");
    std::memcpy(bext.origination_date, "2026-12-14", 10);
    std::memcpy(bext.origination_time, "21:00:00", 8);
    bext.time_reference_low = 123456789;
    bext.time_reference_high = 1;
    bext.version = 1;
    const char history[] = "A=PCM,F=48000,W=24,M=stereo\r\n";
    std::strcpy(bext.coding_history, history);
    bext.coding_history_size = sizeof history - 1;
    ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
    SF_CUES cues{};
    cues.cue_count = 2;
    const uint32_t offsets[] = {10, 4000};
    for (int i = 0; i < 2; ++i) {
        SF_CUE_POINT& c = cues.cue_points[i];
        c.indx = i + 1;
        c.position = offsets[i];
        std::memcpy(&c.fcc_chunk, "data", 4);
        c.sample_offset = offsets[i];
    }
    ASSERT_EQ(sf_command(file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    ASSERT_EQ(sf_set_string(file, SF_STR_TITLE, "Title from libsndfile"), 0);
    ASSERT_EQ(sf_set_string(file, SF_STR_COMMENT, "Comment"), 0);
    const std::vector<double> frames(2 * 5000, 0.125);
    ASSERT_EQ(sf_writef_double(file, frames.data(), 5000), 5000);
    ASSERT_EQ(sf_close(file), 0);

    sigkit::WavReader in;
    ASSERT_EQ(in.open(path.c_str()), Status::ok);
    const sigkit::AudioMetadata& m = in.metadata();
    std::vector<std::pair<std::string, std::string>> tags;
    for (const auto& t : m.tags) tags.emplace_back(t.id, t.text);
    EXPECT_NE(std::find(tags.begin(), tags.end(), std::make_pair(std::string("INAM"), std::string("Title from libsndfile"))),
              tags.end());
    EXPECT_NE(std::find(tags.begin(), tags.end(), std::make_pair(std::string("ICMT"), std::string("Comment"))),
              tags.end());
    ASSERT_EQ(m.cues.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(m.cues[i].id, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(m.cues[i].sample_offset, offsets[i]);
        EXPECT_EQ(m.cues[i].chunk_id, "data");
    }
    ASSERT_TRUE(m.broadcast);
    EXPECT_EQ(m.broadcast->description, "Described by libsndfile");
    EXPECT_EQ(m.broadcast->originator, "sndfile test");
    EXPECT_EQ(m.broadcast->origination_date, "2026-12-14");
    EXPECT_EQ(m.broadcast->origination_time, "21:00:00");
    EXPECT_EQ(m.broadcast->time_reference, (uint64_t{1} << 32) + 123456789);
    // libsndfile adds its own line to the history.
    EXPECT_EQ(m.broadcast->coding_history.substr(0, sizeof history - 1), history);
    EXPECT_EQ(in.info().frame_count, 5000);
}

}  // namespace
