// The audio interface on WAV files gives what the WAV code gives, and the
// shape of its objects.

#include "sigkit/audio/audio.hpp"

#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sigkit/core/signal_holder.hpp"
#include "sigkit/wav/wav_file.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::AudioFormat;
using sigkit::Status;
using sigkit::SampleEncoding;
using test_support::Bytes;

// Collects the paths of the directory entries whose names end in ".wav", in whatever order readdir
// gives them, so callers must not rely on an order. A directory that does not open yields an empty
// list rather than an error, which is why the caller checks the count first.
std::vector<std::string> wav_fixtures() {
    std::vector<std::string> paths;
    if (DIR* dir = opendir(SIGKIT_WAV_FIXTURES)) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test comes first because size() - 4 is unsigned and would wrap for
            // shorter names. It also drops an entry named just ".wav". The match is
            // case-sensitive, so "a.WAV" is passed over.
            if (name.size() > 4 && name.substr(name.size() - 4) == ".wav") {
                paths.push_back(std::string(SIGKIT_WAV_FIXTURES) + "/" + name);
            }
        }
        closedir(dir);
    }
    return paths;
}

// Compares shape first, then the raw bytes of the samples. Byte comparison is stricter than == on
// doubles in one way and looser in another: 0.0 and -0.0 differ, while two NaNs of the same bit
// pattern match. The sample rate is not compared here.
bool same_doubles(const sigkit::MultiSignal& a, const sigkit::MultiSignal& b) {
    if (a.frame_count != b.frame_count || a.channel_count != b.channel_count) return false;
    const std::size_t n = static_cast<std::size_t>(a.frame_count * a.channel_count);
    // An empty record is equal by its shape alone. Its sample pointers are left alone because
    // memcmp needs valid pointers even for a length of 0.
    return n == 0 || std::memcmp(a.samples, b.samples, n * sizeof(double)) == 0;
}

// Every WAV fixture (every layout, encoding and damage the WAV tests keep)
// reads through the audio interface to read_wav's doubles and status, and
// probes to probe_wav's fields.
TEST(AudioOnWav, EveryFixtureGivesTheWavCodesResults) {
    const std::vector<std::string> paths = wav_fixtures();
    // Without this check a missing fixture directory would give no paths, and the loop below would
    // pass without testing a single file.
    ASSERT_GT(paths.size(), 10u);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        sigkit::SignalHolder<sigkit::MultiSignal> wav, audio;
        // The status need not be ok: a damaged file has to fail with the same status through both
        // interfaces, and whatever samples each left in its record must match too.
        const Status wav_status = sigkit::read_wav(wav.get(), path.c_str());
        EXPECT_EQ(sigkit::read_audio(audio.get(), path.c_str()), wav_status);
        EXPECT_TRUE(same_doubles(*wav, *audio));

        sigkit::WavInfo wav_info;
        sigkit::AudioInfo info;
        const Status probed = sigkit::probe_wav(&wav_info, path.c_str());
        ASSERT_EQ(sigkit::probe_audio(&info, path.c_str()), probed);
        // After a failed probe there are no fields to compare and no channel count to size blocks
        // with, so the streaming checks are skipped for this file as well.
        if (probed != Status::ok) continue;
        EXPECT_EQ(info.format, AudioFormat::wav);
        EXPECT_EQ(info.encoding, wav_info.encoding);
        EXPECT_EQ(info.channel_count, wav_info.channel_count);
        EXPECT_EQ(info.sample_rate, wav_info.sample_rate);
        EXPECT_EQ(info.frame_count, wav_info.frame_count);
        EXPECT_EQ(info.chunk_count, wav_info.chunk_count);
        // chunk_count may be larger than the number of entries the list holds, so the loop stops
        // at the smaller of the two to stay inside both arrays.
        for (int32_t i = 0; i < std::min(wav_info.chunk_count, sigkit::wav_listed_chunks_max); ++i) {
            EXPECT_STREQ(info.chunks[i].id, wav_info.chunks[i].id) << "chunk " << i;
            EXPECT_EQ(info.chunks[i].offset, wav_info.chunks[i].offset) << "chunk " << i;
            EXPECT_EQ(info.chunks[i].size, wav_info.chunks[i].size) << "chunk " << i;
        }
        EXPECT_EQ(info.wav.data_offset, wav_info.data_offset);

        // The streaming reader, in odd-sized blocks, on the file and on a
        // pipe, also one fed 5 bytes at a time (less than the magic that
        // tells the format).
        for (int way = 0; way < 3; ++way) {
            const bool pipe = way > 0;
            sigkit::AudioReader reader;
            // Declared outside the branch so that the pipe lives through the read loop. Inside it,
            // the pipe would be destroyed right after open.
            std::unique_ptr<test_support::FilledPipe> filled;
            if (pipe) {
                filled = std::make_unique<test_support::FilledPipe>(test_support::read_file(path), way == 2 ? 5 : 0);
                if (reader.open(filled->read_end()) != Status::ok) continue;  // data before fmt on a pipe
            } else {
                ASSERT_EQ(reader.open(path.c_str()), Status::ok);
            }
            const int32_t channels = reader.info().channel_count;
            std::vector<double> got;
            // read() counts frames while the vector counts doubles, so a block of 37 frames needs
            // 37 * channels entries, 74 for stereo.
            std::vector<double> block(37 * static_cast<std::size_t>(channels));
            int64_t n = 0;
            Status status;
            do {
                status = reader.read(block.data(), 37, &n);
                // The frames are kept before the status is looked at, so those delivered together
                // with an error still count. A 100-frame file arrives as 37, 37 and 26, and the
                // short block ends the loop. With 74 frames it takes a third read, of 0 frames, to
                // find the end.
                got.insert(got.end(), block.begin(), block.begin() + n * channels);
            } while (status == Status::ok && n == 37);
            // For a file that read_wav does not accept in full, the last status of the stream is
            // left unchecked. The samples are still compared below.
            if (wav_status == Status::ok) {
                EXPECT_EQ(status, Status::ok) << "way " << way;
            }
            // This has to be an ASSERT: the memcmp after it takes its length from got, and would
            // run past the end of wav->samples if the stream had given more.
            ASSERT_EQ(got.size(), static_cast<std::size_t>(wav->frame_count * wav->channel_count)) << "way " << way;
            EXPECT_TRUE(got.empty() || std::memcmp(got.data(), wav->samples, got.size() * sizeof(double)) == 0);
        }
    }
}

// Bytes of no known format are the WAV code's to judge: the same status.
TEST(AudioOnWav, UnknownContentGetsTheWavStatuses) {
    test_support::TempDir dir;
    // "riff_cut" has the twelve bytes that mark a WAV file, but it announces 100 bytes of content
    // and ends there, so it is recognised and then found incomplete. The other two carry no magic
    // at all.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"empty", Bytes{}},
        {"riff_cut", Bytes{'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A', 'V', 'E'}},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        test_support::write_file(path, c.bytes);
        sigkit::SignalHolder<sigkit::MultiSignal> wav, audio;
        sigkit::WavInfo wav_info;
        sigkit::AudioInfo info;
        EXPECT_EQ(sigkit::read_audio(audio.get(), path.c_str()), sigkit::read_wav(wav.get(), path.c_str())) << c.name;
        EXPECT_EQ(sigkit::probe_audio(&info, path.c_str()), sigkit::probe_wav(&wav_info, path.c_str())) << c.name;
        sigkit::AudioReader reader;
        EXPECT_EQ(reader.open(path.c_str()), sigkit::probe_wav(&wav_info, path.c_str())) << c.name;
        // A failed open must leave the reader closed, which also means that none of these cases
        // may open with ok.
        EXPECT_FALSE(reader.is_open());
    }
}

// The writer writes write_wav's bytes, however the frames are split.
TEST(AudioOnWav, WriterWritesWriteWavsBytes) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(1000, 3);
    // MultiSignal holds a non-const sample pointer, hence the cast. The vector itself is const, so
    // storing through this pointer would be undefined behaviour; the record may only go to
    // functions that read it.
    sigkit::MultiSignal signal{44100, 24, 3, 1000, const_cast<double*>(x.data())};
    // The encodings have different sample widths, so with three channels a frame takes 6, 9, 12
    // and 3 bytes in turn.
    for (SampleEncoding encoding : {SampleEncoding::pcm_s16, SampleEncoding::pcm_s24, SampleEncoding::float32, SampleEncoding::alaw}) {
        const std::string expected = dir.file("expected.wav"), whole = dir.file("whole.wav"),
                          streamed = dir.file("streamed.wav");
        ASSERT_EQ(sigkit::write_wav(&signal, expected.c_str(), encoding), Status::ok);
        ASSERT_EQ(sigkit::write_audio(&signal, whole.c_str(), AudioFormat::wav, encoding), Status::ok);
        sigkit::AudioWriter writer;
        ASSERT_EQ(writer.open(streamed.c_str(), AudioFormat::wav, encoding, 44100, 3), Status::ok);
        // The split is 1 + 998 + 1 = 1000 frames. Offsets into x are in doubles, three to a frame:
        // the second write starts at 1 * 3 = 3 and the last at 999 * 3 = 2997.
        ASSERT_EQ(writer.write(x.data(), 1), Status::ok);
        ASSERT_EQ(writer.write(x.data() + 3, 998), Status::ok);
        ASSERT_EQ(writer.write(x.data() + 2997, 1), Status::ok);
        EXPECT_EQ(writer.frames(), 1000);
        // The file is compared only once close has returned ok, since before that its bytes on
        // disk may be incomplete.
        ASSERT_EQ(writer.close(), Status::ok);
        EXPECT_FALSE(writer.is_open());
        EXPECT_EQ(test_support::read_file(whole), test_support::read_file(expected));
        EXPECT_EQ(test_support::read_file(streamed), test_support::read_file(expected));
    }
}

TEST(AudioObjects, EmptyObjectsAndArguments) {
    sigkit::AudioReader reader;
    double frame[2];
    // Starts at a value read() would not give for one frame, so the 0 expected below shows that a
    // refused read still sets the count.
    int64_t got = 5;
    EXPECT_FALSE(reader);
    EXPECT_EQ(reader.read(frame, 1, &got), Status::invalid_argument);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(reader.seek(0), Status::invalid_argument);
    // -1 keeps "no file" apart from position 0, the start of an open one. The writer's frames()
    // does the same.
    EXPECT_EQ(reader.position(), -1);
    EXPECT_EQ(reader.info().channel_count, 0);
    // The casts choose the overload: a bare nullptr would fit both the path and the FILE* version
    // and not compile.
    EXPECT_EQ(reader.open(static_cast<const char*>(nullptr)), Status::missing_argument);
    EXPECT_EQ(reader.open(static_cast<std::FILE*>(nullptr)), Status::missing_argument);
    // A failed open does not use the reader up: the same object opens a real file further down.
    EXPECT_EQ(reader.open("/nonexistent/x.wav"), Status::open_failed);

    sigkit::AudioWriter writer;
    EXPECT_EQ(writer.write(frame, 1), Status::invalid_argument);
    EXPECT_EQ(writer.flush(), Status::invalid_argument);
    EXPECT_EQ(writer.close(), Status::invalid_argument);
    EXPECT_EQ(writer.frames(), -1);

    // Moved: the object moved to holds the file, the one moved from is empty.
    test_support::TempDir dir;
    const std::string path = dir.file("a.wav");
    ASSERT_EQ(writer.open(path.c_str(), AudioFormat::wav, SampleEncoding::pcm_s16, 8000, 1), Status::ok);
    // The refused second open leaves the first file open and intact, as the write that follows
    // shows.
    EXPECT_EQ(writer.open(path.c_str(), AudioFormat::wav, SampleEncoding::pcm_s16, 8000, 1), Status::invalid_argument);
    const double one = 0.5;
    ASSERT_EQ(writer.write(&one, 1), Status::ok);
    // Looking at the source after the move is deliberate here: it must report itself closed, while
    // the frame already written is finished by the new owner's close.
    sigkit::AudioWriter moved = std::move(writer);
    EXPECT_FALSE(writer.is_open());
    ASSERT_EQ(moved.close(), Status::ok);
    ASSERT_EQ(reader.open(path.c_str()), Status::ok);
    EXPECT_EQ(reader.open(path.c_str()), Status::invalid_argument);
    sigkit::AudioReader other = std::move(reader);
    EXPECT_FALSE(reader.is_open());
    // Two frames are asked of a file that has one. The end of the file shows as a short count with
    // status ok, not as an error.
    ASSERT_EQ(other.read(frame, 2, &got), Status::ok);
    EXPECT_EQ(got, 1);
    // Exact equality holds because 0.5 is a whole number of 16-bit steps, 16384 of 1/32768, so
    // nothing is rounded on the way out and back.
    EXPECT_EQ(frame[0], 0.5);
}

// Null and empty arguments of the free functions and of an open writer:
// the status each gives, no file made, no format told.
TEST(AudioObjects, NullAndEmptyArgumentsOfTheFreeFunctions) {
    test_support::TempDir dir;
    const std::string path = dir.file("out");
    double one[2] = {0.5, -0.5};
    const sigkit::MultiSignal signal{8000, 16, 1, 2, one};
    sigkit::MultiSignal no_samples = signal;
    no_samples.samples = nullptr;
    const struct {
        const char* what;
        // Lambdas that capture nothing convert to this plain function pointer, so each row can fix
        // its own bad argument and take the good ones from the loop.
        Status (*call)(const sigkit::MultiSignal*, const std::string&);
        Status expected;
    } writes[] = {
        {"AIFF to a null path",
         [](const sigkit::MultiSignal* s, const std::string&) {
             return sigkit::write_audio(s, nullptr, AudioFormat::aiff, SampleEncoding::pcm_s16);
         },
         Status::missing_argument},
        {"Wave64 to an empty path",
         [](const sigkit::MultiSignal* s, const std::string&) {
             return sigkit::write_audio(s, "", AudioFormat::w64, SampleEncoding::pcm_s16);
         },
         Status::missing_argument},
        {"WAV to a null path",
         [](const sigkit::MultiSignal* s, const std::string&) {
             return sigkit::write_audio(s, nullptr, AudioFormat::wav, SampleEncoding::pcm_s16);
         },
         Status::missing_argument},
        {"AIFF of a null record",
         [](const sigkit::MultiSignal*, const std::string& p) {
             return sigkit::write_audio(nullptr, p.c_str(), AudioFormat::aiff, SampleEncoding::pcm_s16);
         },
         Status::invalid_signal},
    };
    for (const auto& w : writes) {
        EXPECT_EQ(w.call(&signal, path), w.expected) << w.what;
        // access returns 0 when the file exists. The path is shared by the rows and by the check
        // after the loop, so each call must leave it absent for the next one.
        EXPECT_NE(access(path.c_str(), F_OK), 0) << w.what << ": a file was made";
    }
    EXPECT_EQ(sigkit::write_audio(&no_samples, path.c_str(), AudioFormat::aiff, SampleEncoding::pcm_s16),
              Status::invalid_signal);
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    const unsigned char riff[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Set to something the bytes do not say, so that finding it unchanged after the four refused
    // calls proves that a failure does not touch the output.
    AudioFormat format = AudioFormat::opus;
    EXPECT_FALSE(sigkit::audio_format_from_bytes(nullptr, sizeof riff, &format));
    EXPECT_FALSE(sigkit::audio_format_from_bytes(riff, 0, &format));
    // Eleven bytes cut the final 'E' of "WAVE": the format is told only when the whole magic is
    // there.
    EXPECT_FALSE(sigkit::audio_format_from_bytes(riff, 11, &format));
    EXPECT_FALSE(sigkit::audio_format_from_bytes(riff, sizeof riff, nullptr));
    EXPECT_EQ(format, AudioFormat::opus);
    EXPECT_TRUE(sigkit::audio_format_from_bytes(riff, sizeof riff, &format));
    EXPECT_EQ(format, AudioFormat::wav);

    // An open writer: no samples behind a count of frames, nothing written.
    for (AudioFormat f : {AudioFormat::wav, AudioFormat::aiff, AudioFormat::w64}) {
        SCOPED_TRACE(sigkit::audio_format_name(f));
        const std::string file = dir.file(std::string("w.") + sigkit::audio_format_name(f));
        sigkit::AudioWriter writer;
        ASSERT_EQ(writer.open(file.c_str(), f, SampleEncoding::pcm_s16, 8000, 1), Status::ok);
        // A null pointer is refused only when frames are claimed; with a count of 0 it is accepted
        // and does nothing. The refusals do not spoil the writer either, since it still closes
        // with ok.
        EXPECT_EQ(writer.write(nullptr, 1), Status::invalid_argument);
        EXPECT_EQ(writer.write(one, -1), Status::invalid_argument);
        EXPECT_EQ(writer.write(nullptr, 0), Status::ok);
        EXPECT_EQ(writer.frames(), 0);
        ASSERT_EQ(writer.close(), Status::ok);
        // A file closed without a single frame must still be a valid one that probes as its format
        // with 0 frames.
        sigkit::AudioInfo info{};
        ASSERT_EQ(sigkit::probe_audio(&info, file.c_str()), Status::ok);
        EXPECT_EQ(info.frame_count, 0);
    }
}

// Formats this build cannot write are refused before any file is made.
TEST(AudioObjects, WritersRefuseBeforeTouchingTheFile) {
    test_support::TempDir dir;
    const std::string path = dir.file("out");
    // Several rows sit just past a header field's range. 32768 channels is one more than AIFF's
    // signed 16-bit count holds. In WAV, 10000 channels of 8 bytes make an 80000-byte frame, over
    // the 65535 of the 16-bit block size, and 2000000000 frames of 16 bytes make a byte rate of
    // 32000000000, over 32 bits.
    const struct {
        AudioFormat format;
        SampleEncoding encoding;
        int32_t rate, channels;
        Status expected;
    } cases[] = {
        {AudioFormat::aiff, SampleEncoding::ima_adpcm, 44100, 1, Status::unsupported_encoding},
        {AudioFormat::aiff, SampleEncoding::pcm_s16, 44100, 32768, Status::invalid_signal},
        {AudioFormat::aiff, SampleEncoding::pcm_s16, 0, 2, Status::invalid_signal},
        {AudioFormat::w64, SampleEncoding::ima_adpcm, 44100, 2, Status::unsupported_encoding},
        {AudioFormat::mp3, SampleEncoding::pcm_s16, 44100, 2, Status::unsupported_format},
        {AudioFormat::ogg_vorbis, SampleEncoding::pcm_s16, 44100, 2, Status::unsupported_format},
        {AudioFormat::opus, SampleEncoding::pcm_s16, 48000, 2, Status::unsupported_format},
        {AudioFormat::wav, SampleEncoding::ms_adpcm, 44100, 1, Status::unsupported_encoding},
        {AudioFormat::wav, SampleEncoding::ima_adpcm, 44100, 2, Status::unsupported_encoding},
        {AudioFormat::wav, SampleEncoding::pcm_s16, 0, 2, Status::invalid_signal},
        {AudioFormat::wav, SampleEncoding::float64, 44100, 10000, Status::too_large},
        {AudioFormat::wav, SampleEncoding::float64, 2000000000, 2, Status::too_large},
        {static_cast<AudioFormat>(42), SampleEncoding::pcm_s16, 44100, 2, Status::invalid_argument},
    };
    for (const auto& c : cases) {
        sigkit::AudioWriter writer;
        EXPECT_EQ(writer.open(path.c_str(), c.format, c.encoding, c.rate, c.channels), c.expected)
            << sigkit::audio_format_name(c.format) << " " << sigkit::sample_encoding_name(c.encoding);
        EXPECT_FALSE(writer.is_open());
        EXPECT_NE(access(path.c_str(), F_OK), 0) << "a file was made";
    }
    EXPECT_STREQ(sigkit::audio_writable_encodings(AudioFormat::mp3), "");
    // The text has to agree with what open accepts: ima_adpcm is listed for mono only, matching
    // the two-channel row refused above, and ms_adpcm is not listed.
    EXPECT_STREQ(sigkit::audio_writable_encodings(AudioFormat::wav),
                 "pcm_u8, pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw, alaw, ima_adpcm (mono)");
}

// write_audio takes the WAV writer's metadata (it once went through
// write_wav, which has none, and dropped it); without any the bytes are
// write_wav's.
TEST(AudioFile, WriteAudioKeepsTheWavMetadata) {
    test_support::TempDir dir;
    std::vector<double> x = test_support::interleaved_test_signal(300, 2);
    const sigkit::MultiSignal signal{8000, 16, 2, 300, x.data()};
    sigkit::AudioMetadata tags;
    tags.tags = {{"INAM", "title"}, {"ICMT", "comment"}};
    sigkit::AudioWriteOptions options;
    // The options hold only a pointer, so tags must stay alive until write_audio has returned.
    options.wav.metadata = &tags;
    ASSERT_EQ(sigkit::write_audio(&signal, dir.file("tagged.wav").c_str(), AudioFormat::wav, SampleEncoding::pcm_s16,
                                  options),
              Status::ok);
    sigkit::AudioReader reader;
    ASSERT_EQ(reader.open(dir.file("tagged.wav").c_str()), Status::ok);
    // The size is asserted before the second tag is indexed. Checking that one also shows that the
    // tags come back in the order they were given.
    ASSERT_EQ(reader.metadata().tags.size(), 2u);
    EXPECT_EQ(reader.metadata().tags[1].text, "comment");

    ASSERT_EQ(sigkit::write_audio(&signal, dir.file("plain.wav").c_str(), AudioFormat::wav, SampleEncoding::pcm_s16),
              Status::ok);
    ASSERT_EQ(sigkit::write_wav(&signal, dir.file("write_wav.wav").c_str(), SampleEncoding::pcm_s16), Status::ok);
    EXPECT_EQ(test_support::read_file(dir.file("plain.wav")), test_support::read_file(dir.file("write_wav.wav")));
}

}  // namespace
