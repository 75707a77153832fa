// Metadata chunks: written where the writer says, read back to the same
// record and the same bytes, moved to a new rate, and hostile sizes that
// neither crash nor allocate what the file does not hold.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigkit/core/metadata.hpp"
#include "sigkit/wav/internal/seam.hpp"
#include "sigkit/wav/stream.hpp"
#include "tests/support/files.hpp"
#include "tests/support/metadata.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/wav_bytes.hpp"

namespace {

using sigkit::AudioMetadata;
using sigkit::Status;
using test_support::Bytes;

/// Writes a 3-frame stereo 16-bit file with `metadata` to `path`.
void write_with(const std::string& path, const AudioMetadata* metadata) {
    // Metadata is handed over by pointer, and a null pointer is a valid way to ask for none.
    // Samples and format are fixed, so two files written through this helper can differ only
    // through their metadata.
    sigkit::WavWriter out;
    sigkit::WavWriterOptions options;
    options.metadata = metadata;
    // A failing ASSERT returns from this helper only, not from the test that called it, so the
    // caller carries on and fails later on the missing or short file.
    ASSERT_EQ(out.open(path.c_str(), sigkit::SampleEncoding::pcm_s16, 48000, 2, options), Status::ok);
    // Six interleaved doubles make three stereo frames; write() below takes the count in frames,
    // not samples.
    const double frames[] = {0.5, -0.5, 0.25, -0.25, 0.0, 1.0};
    ASSERT_EQ(out.write(frames, 3), Status::ok);
    ASSERT_EQ(out.close(), Status::ok);
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. The record is returned
// by value, so it outlives the local reader.
AudioMetadata read_from(const std::string& path) {
    sigkit::WavReader in;
    EXPECT_EQ(in.open(path.c_str()), Status::ok);
    return in.metadata();
}

/// The ids of the chunks after RIFF/WAVE, in file order.
std::vector<std::string> chunk_ids(const Bytes& file) {
    std::vector<std::string> ids;
    // The first chunk starts after the 12-byte form header: "RIFF", a 4-byte size and "WAVE".
    std::size_t at = 12;
    // Needs a whole 8-byte chunk header in the buffer, which keeps the eight byte reads below in
    // bounds. A chunk whose contents are cut short is still listed, and the walk then ends.
    while (at + 8 <= file.size()) {
        ids.emplace_back(reinterpret_cast<const char*>(&file[at]), 4);
        // Sizes are little-endian. The top byte is widened first, because a byte of 0x80 or more
        // shifted left by 24 does not fit a signed int.
        const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | uint32_t{file[at + 7]} << 24;
        // Chunks start on even offsets, so odd contents are followed by one pad byte that the size
        // leaves out: a size of 3 advances by 8 + 3 + 1 = 12.
        at += 8 + size + (size & 1);
    }
    return ids;
}

TEST(Metadata, EveryChunkKindReadsBackToTheSameRecordAndTheSameBytes) {
    test_support::TempDir dir;
    const AudioMetadata full = test_support::every_metadata_kind();
    write_with(dir.file("a.wav"), &full);
    const Bytes a = test_support::read_file(dir.file("a.wav"));
    // The ids fix the layout as well as the contents. The two LIST chunks are the INFO tags before
    // "cue " and the adtl texts after it, and "id3 " is the one chunk placed behind the samples.
    EXPECT_EQ(chunk_ids(a), (std::vector<std::string>{"JUNK", "fmt ", "bext", "iXML", "LIST", "cue ", "LIST", "smpl",
                                                      "inst", "cart", "PEAK", "data", "id3 "}));
    const AudioMetadata back = read_from(dir.file("a.wav"));
    EXPECT_TRUE(test_support::same_metadata(back, full));

    // Writing the record that was read gives the same file again, so a value lost or altered on
    // the way in would show up as a byte difference.
    write_with(dir.file("b.wav"), &back);
    EXPECT_EQ(test_support::read_file(dir.file("b.wav")), a);

    // The samples are where they were, and libsndfile's placeholder reading
    // is not needed: the RIFF size covers the chunk after the data.
    sigkit::WavReader in;
    ASSERT_EQ(in.open(dir.file("a.wav").c_str()), Status::ok);
    EXPECT_EQ(in.info().frame_count, 3);
    // The RIFF size leaves out its own 8-byte header, hence the 8 added before comparing with the
    // file length.
    EXPECT_EQ(static_cast<std::size_t>(a[4] | a[5] << 8 | a[6] << 16 | a[7] << 24) + 8, a.size());
}

// A null pointer and an empty record must give identical files, so a caller may pass a record
// without first checking whether it holds anything.
TEST(Metadata, WithoutMetadataTheBytesAreThoseOfBefore) {
    test_support::TempDir dir;
    const AudioMetadata empty;
    write_with(dir.file("none.wav"), nullptr);
    write_with(dir.file("empty.wav"), &empty);
    EXPECT_EQ(test_support::read_file(dir.file("none.wav")), test_support::read_file(dir.file("empty.wav")));
    EXPECT_TRUE(read_from(dir.file("none.wav")).empty());
}

TEST(Metadata, TheExactBytesOfTagsCuesAndLabels) {
    AudioMetadata m;
    m.tags = {{"INAM", "Hi"}, {"ICMT", "abc"}};
    sigkit::CuePoint cue;
    cue.id = 7;
    // Two different non-zero bytes make the byte order visible: 0x0102 must come out as 02 01 00
    // 00.
    cue.position = 0x0102;
    cue.sample_offset = 0x0102;
    m.cues = {cue};
    sigkit::CueText label;
    label.kind = "labl";
    label.cue_id = 7;
    label.text = "x";
    m.cue_texts = {label};
    std::string before, after;
    ASSERT_EQ(sigkit::internal::serialise_metadata(m, true, &before, &after), Status::ok);
    // Each piece is built with an explicit length because the literals contain NUL bytes that
    // would otherwise end them. The sizes add up as follows: INFO is 4 + 12 + 12 = 28 (0x1c), "cue
    // " is a 4-byte count plus one 24-byte point = 28, and adtl is 4 + 8 + 6 = 18 (0x12). INAM
    // stores size 3 for "Hi" and its NUL; the pad byte counts in the LIST size but not in the
    // tag's own.
    const std::string expected = std::string("LIST\x1c\0\0\0INFO", 12) +           //
                                 std::string("INAM\x03\0\0\0Hi\0\0", 12) +          // "Hi", NUL, pad
                                 std::string("ICMT\x04\0\0\0abc\0", 12) +           //
                                 std::string("cue \x1c\0\0\0\x01\0\0\0", 12) +      //
                                 std::string("\x07\0\0\0\x02\x01\0\0data\0\0\0\0\0\0\0\0\x02\x01\0\0", 24) +
                                 std::string("LIST\x12\0\0\0adtl", 12) +            //
                                 std::string("labl\x06\0\0\0\x07\0\0\0x\0", 14);
    EXPECT_EQ(before, expected);
    EXPECT_TRUE(after.empty());
}

TEST(Metadata, OnAPipeTheChunksAfterTheDataGoBeforeIt) {
    const AudioMetadata full = test_support::every_metadata_kind();
    test_support::DrainedPipe pipe;
    {
        // The writer has its own block, so it is closed and destroyed before the pipe's bytes are
        // collected.
        sigkit::WavWriter out;
        sigkit::WavWriterOptions options;
        options.metadata = &full;
        ASSERT_EQ(out.open(pipe.write_end(), sigkit::SampleEncoding::pcm_s16, 48000, 2, options), Status::ok);
        const double frames[] = {0.5, -0.5};
        ASSERT_EQ(out.write(frames, 1), Status::ok);
        ASSERT_EQ(out.close(), Status::ok);
    }
    const Bytes bytes = pipe.finish();
    const std::vector<std::string> ids = chunk_ids(bytes);
    // Guards the back() call below, which is undefined on an empty vector.
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), "data");
    // Read back from a pipe: every chunk is there, the one written after the
    // data now marked as before it.
    test_support::FilledPipe in_pipe(bytes);
    sigkit::WavReader in;
    ASSERT_EQ(in.open(in_pipe.read_end()), Status::ok);
    AudioMetadata expected = full;
    // after_data tells where a chunk stood in the stream that was read, so it is the one field
    // expected to differ from the record given to the writer.
    for (sigkit::RawChunk& c : expected.chunks) c.after_data = false;
    EXPECT_TRUE(test_support::same_metadata(in.metadata(), expected));
}

TEST(Metadata, TheWriterRefusesWhatItCannotStoreWithoutTouchingTheFile) {
    test_support::TempDir dir;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one spoils
        // an otherwise empty record, so the refusal can only come from that one change.
        void (*spoil)(AudioMetadata*);
        Status status;
    };
    // Raw "data" and "fmt " chunks would duplicate chunks the writer produces itself, and 257
    // bytes is one more than the 256-byte description field of bext.
    const Case cases[] = {
        {"a tag id of three bytes", [](AudioMetadata* m) { m->tags = {{"INA", "x"}}; }, Status::invalid_argument},
        {"a raw data chunk", [](AudioMetadata* m) { m->chunks = {{"data", "xx", false}}; }, Status::invalid_argument},
        {"a raw fmt chunk", [](AudioMetadata* m) { m->chunks = {{"fmt ", "xx", false}}; }, Status::invalid_argument},
        {"a description of 257 bytes",
         [](AudioMetadata* m) {
             m->broadcast.emplace();
             m->broadcast->description.assign(257, 'd');
         },
         Status::invalid_argument},
        {"a cue text of another kind",
         [](AudioMetadata* m) {
             m->cue_texts.resize(1);
             m->cue_texts[0].kind = "file";
         },
         Status::invalid_argument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioMetadata m;
        c.spoil(&m);
        // The standalone check and open() must agree, so a caller can validate a record up front
        // and get the same status.
        EXPECT_EQ(sigkit::check_wav_metadata(m), c.status);
        sigkit::WavWriter out;
        sigkit::WavWriterOptions options;
        options.metadata = &m;
        const std::string path = dir.file("refused.wav");
        EXPECT_EQ(out.open(path.c_str(), sigkit::SampleEncoding::pcm_s16, 8000, 1, options), c.status);
        EXPECT_FALSE(out.is_open());
        // The refusal has to come before the file is created. The cases share one path, so a file
        // left behind by one would also fail those after it.
        EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
    }
}

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Shared by the hand-built files below; it has to match the 16-bit mono samples that are put in
// their data chunk.
Bytes fmt_chunk() { return test_support::chunk("fmt ", test_support::fmt_contents(1, 1, 8000, 16, 2)); }

/// A 16-bit mono file of 2 frames with `chunks` (ids and contents) between
/// "fmt " and "data".
Bytes file_with(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::vector<Bytes> all = {fmt_chunk()};
    // Contents travel as std::string, so they may hold NUL bytes, and the given order is the order
    // in the file.
    for (const auto& [id, contents] : chunks) all.push_back(test_support::chunk(id, as_bytes(contents)));
    all.push_back(test_support::chunk("data", test_support::pcm16_data({0, 1})));
    return test_support::wave_form(all);
}

// Emits the low byte first by shifting, so the result does not depend on the host's byte order: 5
// gives 05 00 00 00.
std::string le32s(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

TEST(Metadata, HostileCountsAndSizesGiveWhatTheChunkHolds) {
    test_support::TempDir dir;
    // One complete 24-byte cue point: id 1, position 5, the chunk id "data", two zero fields and a
    // sample offset of 5.
    const std::string point = le32s(1) + le32s(5) + "data" + le32s(0) + le32s(0) + le32s(5);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> chunks;
        void (*check)(const AudioMetadata&);
    };
    const Case cases[] = {
        {"a cue count of 2^32 - 1 with one point held",
         {{"cue ", le32s(0xFFFFFFFFu) + point}},
         [](const AudioMetadata& m) {
             // The chunk has room for one point after its count, so one is returned whatever the
             // count claims. The ASSERT leaves the lambda before an empty vector could be indexed.
             ASSERT_EQ(m.cues.size(), 1u);
             EXPECT_EQ(m.cues[0].sample_offset, 5u);
         }},
        {"a LIST whose second tag runs past its end",
         {{"LIST", "INFO" + std::string("INAM\x02\0\0\0ab", 10) + std::string("IART\xFF\0\0\0xy", 10)}},
         [](const AudioMetadata& m) {
             // The second tag claims 255 bytes and has 2. It is left out whole rather than kept as
             // "xy", and the tag before it survives.
             ASSERT_EQ(m.tags.size(), 1u);
             EXPECT_EQ(m.tags[0].text, "ab");
         }},
        {"smpl with 2^32 - 1 loops and sampler data past its end",
         {{"smpl", std::string(28, '\0') + le32s(0xFFFFFFFFu) + le32s(0xFFFFFFFFu) + std::string(24, '\1') + "zz"}},
         [](const AudioMetadata& m) {
             // The loop count sits at offset 28 and the sampler data size at 32. Of the 26 bytes
             // that follow, 24 make one whole loop and the last 2 become the sampler data.
             ASSERT_TRUE(m.sampler);
             EXPECT_EQ(m.sampler->loops.size(), 1u);
             EXPECT_EQ(m.sampler->sampler_data, "zz");
         }},
        {"a bext shorter than its fixed part stays raw",
         {{"bext", std::string(100, 'b')}},
         [](const AudioMetadata& m) {
             // The fixed part of bext is 602 bytes. With only 100 the fields cannot be filled, so
             // the chunk is kept under its id instead of being lost.
             EXPECT_FALSE(m.broadcast);
             ASSERT_EQ(m.chunks.size(), 1u);
             EXPECT_EQ(m.chunks[0].id, "bext");
         }},
        {"an adtl label of 2 bytes is left out",
         {{"LIST", std::string("adtl") + std::string("labl\x02\0\0\0ab", 10) + std::string("note\x05\0\0\0\x01\0\0\0n", 13)}},
         [](const AudioMetadata& m) {
             // A text entry starts with a 4-byte cue id, which 2 bytes cannot hold. The walk goes
             // on to the note, whose 5 bytes are the id and "n"; a missing closing NUL is
             // accepted.
             ASSERT_EQ(m.cue_texts.size(), 1u);
             EXPECT_EQ(m.cue_texts[0].kind, "note");
             EXPECT_EQ(m.cue_texts[0].text, "n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.file("hostile.wav");
        test_support::write_file(path, file_with(c.chunks));
        sigkit::WavReader in;
        ASSERT_EQ(in.open(path.c_str()), Status::ok);
        // Damaged metadata must not cost the samples: the file opens and both frames are still
        // counted.
        EXPECT_EQ(in.info().frame_count, 2);
        c.check(in.metadata());
    }
}

TEST(Metadata, AChunkClaimingMoreThanTheFileHoldsIsNotKept) {
    test_support::TempDir dir;
    // A trailing chunk claiming 4 GiB: the samples read, nothing allocated for it.
    const std::string path = dir.file("huge.wav");
    test_support::write_file(path, test_support::wave_form({fmt_chunk(),
                                                            test_support::chunk("data", test_support::pcm16_data({0, 1})),
                                                            test_support::chunk("LIST", as_bytes("INFOINAM"), 0xFFFFFFF0u, false)}));
    sigkit::WavReader in;
    ASSERT_EQ(in.open(path.c_str()), Status::ok);
    EXPECT_EQ(in.info().frame_count, 2);
    EXPECT_TRUE(in.metadata().empty());
    // The oversized chunk does not appear in the list of skipped chunks either.
    EXPECT_TRUE(in.metadata().skipped.empty());

    // On a pipe, a chunk before the data claiming 16 MiB whose stream ends
    // after a few bytes: the walk ends there, as for any cut-short header.
    test_support::FilledPipe pipe(test_support::wave_form(
        {fmt_chunk(), test_support::chunk("abcd", as_bytes("0123"), 16u << 20, false)}, 0xFFFFFFFFu));
    sigkit::WavReader piped;
    // Unlike the trailing LIST above, this chunk comes before any data chunk, so the stream ends
    // with no samples found and open() has to fail.
    EXPECT_EQ(piped.open(pipe.read_end()), Status::header_truncated);
}

TEST(Metadata, PositionsMoveToTheNearestFrameWithHalvesRoundedUp) {
    struct Case {
        uint64_t position;
        int32_t from, to;
        uint64_t expected;
    };
    // A position becomes position * to / from, rounded: 3 from rate 2 to 1 is 1.5 and gives 2. In
    // the last row the product exceeds 64 bits although the result, two thirds of UINT64_MAX,
    // fits, so the intermediate value must not wrap.
    const Case cases[] = {
        {0, 44100, 48000, 0},          {441, 44100, 48000, 480},  {1, 44100, 48000, 1},
        {1, 2, 1, 1},                  {3, 2, 1, 2},              {5, 2, 1, 3},  // halves up
        {1, 4, 1, 0},                  {3, 4, 1, 1},              {1, 3, 1, 0},  {2, 3, 1, 1},
        {48000, 48000, 44100, 44100},  {7, 48000, 48000, 7},
        {UINT64_MAX, 1, 2, UINT64_MAX},  // saturates
        {UINT64_MAX, 3, 2, 12297829382473034410u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sigkit::move_position(c.position, c.from, c.to), c.expected)
            << c.position << " at " << c.from << " to " << c.to;
    }
    // Every position below 2000 between small rates, against the rule in
    // plain arithmetic.
    for (int32_t from = 1; from <= 12; ++from) {
        for (int32_t to = 1; to <= 12; ++to) {
            for (uint64_t p = 0; p < 2000; ++p) {
                // Adding half the divisor before dividing rounds halves up without fractions. For
                // p = 1, from = 2, to = 1 it is (2 + 2) / 4 = 1. The largest value here is 2 *
                // 1999 * 12 + 12 = 47988, so this side cannot overflow.
                const uint64_t twice = 2 * p * static_cast<uint64_t>(to) + static_cast<uint64_t>(from);
                // ASSERT stops at the first mismatch instead of reporting up to 288,000 of them.
                ASSERT_EQ(sigkit::move_position(p, from, to), twice / (2 * static_cast<uint64_t>(from)));
            }
        }
    }
}

TEST(Metadata, ARateChangeMovesPositionsClampsPastTheEndAndDropsWhatItCannotUpdate) {
    AudioMetadata m = test_support::every_metadata_kind();
    std::vector<sigkit::DroppedChunk> dropped;
    // 44100 -> 22050 Hz, 1001 input frames -> 501 output frames.
    sigkit::metadata_for_rate(&m, 44100, 22050, 501, &dropped);
    // Cues past the new end are kept and clamped, so the count stays at three. The limit is the
    // frame count itself, 501, one past the last frame.
    ASSERT_EQ(m.cues.size(), 3u);
    EXPECT_EQ(m.cues[0].sample_offset, 0u);
    EXPECT_EQ(m.cues[1].sample_offset, 6u);    // 11 -> 5.5 -> 6
    EXPECT_EQ(m.cues[1].position, 6u);
    EXPECT_EQ(m.cues[2].sample_offset, 501u);  // 5000 -> 2500, clamped to the end
    // Lengths scale like positions, 100 frames becoming 50.
    EXPECT_EQ(m.cue_texts[2].sample_length, 50u);  // ltxt of 100 frames
    ASSERT_TRUE(m.sampler);
    EXPECT_EQ(m.sampler->sample_period, 45351u);  // 10^9 / 22050 = 45351.47
    EXPECT_EQ(m.sampler->loops[0].start, 50u);
    EXPECT_EQ(m.sampler->loops[0].end, 100u);
    EXPECT_EQ(m.sampler->loops[1].end, 501u);    // 3000 -> 1500, clamped
    // The time reference counts samples from the origin of a timeline, not from the start of this
    // file, so the file's length sets no limit on it.
    EXPECT_EQ(m.broadcast->time_reference, 0x80000000ull);  // 2^32 -> 2^31, never clamped
    EXPECT_FALSE(m.ixml);
    EXPECT_TRUE(m.chunks.empty());
    std::vector<std::string> ids;
    for (const auto& d : dropped) ids.push_back(d.id);
    // Everything removed is reported: the raw chunks in their order in the record, then iXML,
    // which has a field of its own.
    EXPECT_EQ(ids, (std::vector<std::string>{"cart", "PEAK", "id3 ", "iXML"}));
    // Tags are plain text with no frame positions, so a rate change leaves them alone.
    EXPECT_EQ(m.tags.size(), 2u);

    // Without a rate change only PEAK goes, and nothing moves.
    AudioMetadata same = test_support::every_metadata_kind();
    // Emptied so that the size check below counts only what the second call drops.
    dropped.clear();
    sigkit::metadata_for_rate(&same, 48000, 48000, 10, &dropped);
    ASSERT_EQ(dropped.size(), 1u);
    // PEAK describes the sample values themselves, which can change even when the rate does not.
    EXPECT_EQ(dropped[0].id, "PEAK");
    // The cue stays at 5000 although the frame count passed is 10: with equal rates nothing is
    // clamped either.
    EXPECT_EQ(same.cues[2].sample_offset, 5000u);
    EXPECT_TRUE(same.ixml);
    EXPECT_EQ(same.chunks.size(), 2u);
}

TEST(Metadata, FilesFromFfmpegAndLibsndfile) {
    const AudioMetadata ffmpeg = read_from(SIGKIT_WAV_FIXTURES "/ffmpeg_metadata.wav");
    ASSERT_EQ(ffmpeg.tags.size(), 3u);
    EXPECT_EQ(ffmpeg.tags[0].id, "IART");
    EXPECT_EQ(ffmpeg.tags[0].text, "Someone");
    EXPECT_EQ(ffmpeg.tags[1].id, "INAM");
    EXPECT_EQ(ffmpeg.tags[1].text, "An ffmpeg title");
    // ASSERT is needed before the dereferences below, since reading through an empty optional is
    // undefined.
    ASSERT_TRUE(ffmpeg.broadcast);
    EXPECT_EQ(ffmpeg.broadcast->description, "Described by ffmpeg");
    EXPECT_EQ(ffmpeg.broadcast->originator, "ffmpeg");
    EXPECT_EQ(ffmpeg.broadcast->origination_date, "2026-12-14");
    EXPECT_EQ(ffmpeg.broadcast->origination_time, "21:00:00");
    EXPECT_EQ(ffmpeg.broadcast->time_reference, 16000u);
    EXPECT_EQ(ffmpeg.broadcast->coding_history, "A=PCM,F=8000,W=16,M=mono");
    // Nothing was left as a raw chunk, so what the reader kept from this file went into typed
    // fields.
    EXPECT_TRUE(ffmpeg.chunks.empty());

    const AudioMetadata sndfile = read_from(SIGKIT_WAV_FIXTURES "/sndfile_metadata.wav");
    ASSERT_EQ(sndfile.tags.size(), 2u);
    EXPECT_EQ(sndfile.tags[0].text, "A libsndfile title");
    EXPECT_EQ(sndfile.tags[1].id, "ICMT");
    EXPECT_EQ(sndfile.tags[1].text, "A libsndfile comment");
    ASSERT_EQ(sndfile.cues.size(), 2u);
    EXPECT_EQ(sndfile.cues[0].sample_offset, 10u);
    EXPECT_EQ(sndfile.cues[1].sample_offset, 150u);
    ASSERT_TRUE(sndfile.broadcast);
    EXPECT_EQ(sndfile.broadcast->description, "Described by libsndfile");
    EXPECT_EQ(sndfile.broadcast->time_reference, 8000u);
    EXPECT_TRUE(sndfile.chunks.empty());

    // Both read back from what sigkit writes of them, byte for byte.
    test_support::TempDir dir;
    // Iterates over pointers, which avoids copying the records and suits write_with, which takes
    // one.
    for (const AudioMetadata* m : {&ffmpeg, &sndfile}) {
        write_with(dir.file("again.wav"), m);
        // The comparison is between records, so the fixtures' own chunk order and padding do not
        // matter.
        EXPECT_TRUE(test_support::same_metadata(read_from(dir.file("again.wav")), *m));
    }
}

}  // namespace
