// FLAC through the audio interface: every width, channel count and rate
// back to the doubles the WAV code gives for the same encoding, exact
// seeks, short and damaged files, pipes.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sigkit/audio/audio.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/wav/wav_file.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/process.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::AudioFormat;
using sigkit::Status;
using sigkit::SampleEncoding;
using test_support::Bytes;

#if SIGKIT_TEST_HAVE_FLAC

using test_support::read_all;

/// The doubles that `x` comes back as from a WAV file of `encoding`: what
/// a FLAC file of the same width must give.
std::vector<double> through_wav(const std::vector<double>& x, int32_t channels, SampleEncoding encoding,
                                const std::string& scratch) {
    sigkit::MultiSignal signal{48000, 16, channels, static_cast<int64_t>(x.size() / channels),
                               const_cast<double*>(x.data())};
    EXPECT_EQ(sigkit::write_wav(&signal, scratch.c_str(), encoding), Status::ok);
    sigkit::SignalHolder<sigkit::MultiSignal> back;
    EXPECT_EQ(sigkit::read_wav(back.get(), scratch.c_str()), Status::ok);
    return std::vector<double>(back->samples, back->samples + back->frame_count * channels);
}

bool same(const std::vector<double>& a, const double* b, std::size_t n) {
    return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n * sizeof(double)) == 0);
}

std::string write_flac(const test_support::TempDir& dir, const std::vector<double>& x, int32_t channels,
                       int32_t rate, SampleEncoding encoding, const std::string& name = "a.flac") {
    const std::string path = dir.file(name);
    sigkit::MultiSignal signal{rate, 16, channels, static_cast<int64_t>(x.size() / channels),
                               const_cast<double*>(x.data())};
    EXPECT_EQ(sigkit::write_audio(&signal, path.c_str(), AudioFormat::flac, encoding), Status::ok);
    return path;
}

// Each width the writer takes, in 1 to 8 channels and at rates in and out
// of FLAC's streamable subset, reads back to the WAV code's doubles for the
// same encoding (the same quantiser; n-bit codes as c / 2^(n-1)), with the
// header fields written.
TEST(Flac, EveryWidthChannelCountAndRateRoundTrips) {
    test_support::TempDir dir;
    const struct {
        SampleEncoding encoding;
        int32_t bits;
    } widths[] = {{SampleEncoding::pcm_u8, 8}, {SampleEncoding::pcm_s16, 16}, {SampleEncoding::pcm_s24, 24},
                  {SampleEncoding::pcm_s32, 32}};
    for (const auto& w : widths) {
        for (int32_t channels : {1, 2, 3, 8}) {
            for (int32_t rate : {1, 8000, 44100, 192000, 700001, 1048575}) {
                SCOPED_TRACE(std::to_string(w.bits) + " bits, " + std::to_string(channels) + " channels, " +
                             std::to_string(rate) + " Hz");
                const std::size_t frames = rate == 44100 ? 10000 : 1500;
                const std::vector<double> x = test_support::interleaved_test_signal(frames, channels);
                const std::vector<double> expected = through_wav(x, channels, w.encoding, dir.file("e.wav"));
                const std::string path = write_flac(dir, x, channels, rate, w.encoding);
                sigkit::SignalHolder<sigkit::MultiSignal> back;
                ASSERT_EQ(sigkit::read_audio(back.get(), path.c_str()), Status::ok);
                EXPECT_EQ(back->sample_rate, rate);
                EXPECT_EQ(back->bits_per_sample, w.bits);
                ASSERT_EQ(back->channel_count, channels);
                EXPECT_TRUE(same(expected, back->samples, static_cast<std::size_t>(back->frame_count * channels)));
                sigkit::AudioInfo info;
                ASSERT_EQ(sigkit::probe_audio(&info, path.c_str()), Status::ok);
                EXPECT_EQ(info.format, AudioFormat::flac);
                EXPECT_EQ(info.encoding, w.encoding);
                EXPECT_EQ(info.frame_count, static_cast<int64_t>(frames));
                EXPECT_STREQ(info.chunks[0].id, "STREAMINFO");
            }
        }
    }
}

// The stream's bytes do not depend on how the frames are split; the level
// changes the bytes, never the samples; the empty file reads as empty.
TEST(Flac, BlocksLevelsAndTheEmptyFile) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(20000, 2);
    const std::string whole = write_flac(dir, x, 2, 44100, SampleEncoding::pcm_s16, "whole.flac");
    sigkit::AudioWriter writer;
    const std::string split = dir.file("split.flac");
    ASSERT_EQ(writer.open(split.c_str(), AudioFormat::flac, SampleEncoding::pcm_s16, 44100, 2), Status::ok);
    for (std::size_t at = 0, n = 1; at < 20000; at += n, n = n * 3 + 1) {
        const std::size_t take = std::min<std::size_t>(n, 20000 - at);
        ASSERT_EQ(writer.write(x.data() + 2 * at, static_cast<int64_t>(take)), Status::ok);
    }
    EXPECT_EQ(writer.frames(), 20000);
    ASSERT_EQ(writer.close(), Status::ok);
    EXPECT_EQ(test_support::read_file(split), test_support::read_file(whole));

    sigkit::SignalHolder<sigkit::MultiSignal> reference;
    ASSERT_EQ(sigkit::read_audio(reference.get(), whole.c_str()), Status::ok);
    std::vector<std::size_t> sizes;
    for (int32_t level : {0, 8}) {
        sigkit::AudioWriteOptions options;
        options.flac_compression_level = level;
        const std::string path = dir.file("level" + std::to_string(level) + ".flac");
        sigkit::MultiSignal signal{44100, 16, 2, 20000, const_cast<double*>(x.data())};
        ASSERT_EQ(sigkit::write_audio(&signal, path.c_str(), AudioFormat::flac, SampleEncoding::pcm_s16, options),
                  Status::ok);
        sigkit::SignalHolder<sigkit::MultiSignal> back;
        ASSERT_EQ(sigkit::read_audio(back.get(), path.c_str()), Status::ok);
        EXPECT_TRUE(same(std::vector<double>(reference->samples, reference->samples + 40000), back->samples, 40000));
        sizes.push_back(test_support::read_file(path).size());
    }
    EXPECT_GT(sizes[0], sizes[1]);

    const std::string empty = dir.file("empty.flac");
    ASSERT_EQ(writer.open(empty.c_str(), AudioFormat::flac, SampleEncoding::pcm_s24, 96000, 6), Status::ok);
    ASSERT_EQ(writer.close(), Status::ok);
    sigkit::SignalHolder<sigkit::MultiSignal> nothing;
    ASSERT_EQ(sigkit::read_audio(nothing.get(), empty.c_str()), Status::ok);
    EXPECT_EQ(nothing->frame_count, 0);
    EXPECT_EQ(nothing->channel_count, 6);
    EXPECT_EQ(nothing->samples, nullptr);
}

// Dither, clamp counts and the peak are the WAV writer's: at every width,
// the same samples (past full scale, NaN and infinities included) written
// in any cut into blocks read back to the doubles of the dithered WAV file,
// with the same counts per channel.
TEST(Flac, DitherAndClampingAsTheWavWriters) {
    test_support::TempDir dir;
    const int32_t channels = 3;
    const std::vector<double> x = test_support::interleaved_test_signal(9000, channels);
    sigkit::AudioWriteOptions options;
    options.dither = sigkit::Dither::tpdf;
    struct Written {
        std::vector<double> samples;
        std::vector<int64_t> clipped;
        double peak;
    };
    auto write = [&](AudioFormat format, SampleEncoding encoding, std::size_t step) {
        const std::string path = dir.file(format == AudioFormat::flac ? "d.flac" : "d.wav");
        sigkit::AudioWriter writer;
        EXPECT_EQ(writer.open(path.c_str(), format, encoding, 48000, channels, options), Status::ok);
        for (std::size_t at = 0, n = step; at < 9000; at += n, n = n * 3 + 1) {
            const std::size_t take = std::min<std::size_t>(n, 9000 - at);
            EXPECT_EQ(writer.write(x.data() + channels * at, static_cast<int64_t>(take)), Status::ok);
        }
        Written w{{}, {}, writer.input_peak()};
        for (int32_t c = -1; c <= channels; ++c) w.clipped.push_back(writer.clipped_samples(c));  // 0 outside
        w.clipped.push_back(writer.clipped_samples());
        EXPECT_EQ(writer.close(), Status::ok);
        sigkit::AudioReader reader;
        EXPECT_EQ(reader.open(path.c_str()), Status::ok);
        EXPECT_EQ(read_all(reader, &w.samples), Status::ok);
        return w;
    };
    for (SampleEncoding encoding : {SampleEncoding::pcm_u8, SampleEncoding::pcm_s16, SampleEncoding::pcm_s24, SampleEncoding::pcm_s32}) {
        SCOPED_TRACE(sigkit::sample_encoding_name(encoding));
        const Written wav = write(AudioFormat::wav, encoding, 9000);
        ASSERT_GT(wav.clipped.back(), 0);
        for (std::size_t step : {std::size_t{1}, std::size_t{9000}}) {
            const Written flac = write(AudioFormat::flac, encoding, step);
            EXPECT_TRUE(same(wav.samples, flac.samples.data(), flac.samples.size()));
            EXPECT_EQ(flac.clipped, wav.clipped);
            EXPECT_EQ(flac.peak, wav.peak);
        }
    }
    // Without dither nothing is added: the plain FLAC file's samples.
    options.dither = sigkit::Dither::none;
    const Written plain = write(AudioFormat::flac, SampleEncoding::pcm_s16, 100);
    const std::vector<double> expected = through_wav(x, channels, SampleEncoding::pcm_s16, dir.file("p.wav"));
    EXPECT_TRUE(same(expected, plain.samples.data(), plain.samples.size()));
}

// A seek to any frame, block edges and the end included, gives exactly the
// frames the whole read gives from there; a seek past the end moves nothing.
TEST(Flac, SeeksAreExact) {
    test_support::TempDir dir;
    const int64_t frames = 30011;
    const std::vector<double> x = test_support::interleaved_test_signal(frames, 2);
    const std::string path = write_flac(dir, x, 2, 44100, SampleEncoding::pcm_s24);
    sigkit::SignalHolder<sigkit::MultiSignal> whole;
    ASSERT_EQ(sigkit::read_audio(whole.get(), path.c_str()), Status::ok);
    sigkit::AudioReader reader;
    ASSERT_EQ(reader.open(path.c_str()), Status::ok);
    std::vector<double> block(2 * 700);
    for (int64_t at : {int64_t{12345}, int64_t{0}, int64_t{4095}, int64_t{4096}, int64_t{4097}, frames - 1,
                       int64_t{1}, frames, int64_t{20000}, int64_t{8191}}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(reader.seek(at), Status::ok);
        EXPECT_EQ(reader.position(), at);
        int64_t got = 0;
        ASSERT_EQ(reader.read(block.data(), 700, &got), Status::ok);
        EXPECT_EQ(got, std::min<int64_t>(700, frames - at));
        EXPECT_EQ(std::memcmp(block.data(), whole->samples + 2 * at, static_cast<std::size_t>(2 * got) * sizeof(double)),
                  0);
        EXPECT_EQ(reader.position(), at + got);
    }
    EXPECT_EQ(reader.seek(frames + 1), Status::invalid_argument);
    EXPECT_EQ(reader.seek(-1), Status::invalid_argument);
}

// A file cut anywhere reads to a prefix of the whole file's frames: after
// its header, with data_truncated; inside the header, with a header status
// and nothing read. A damaged byte in the audio never brings
// invented samples: what is handed out is a prefix of the true frames.
TEST(Flac, ShortAndDamagedFilesGiveAPrefixOfTheirFrames) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(20000, 2);
    const std::string path = write_flac(dir, x, 2, 44100, SampleEncoding::pcm_s16);
    const Bytes bytes = test_support::read_file(path);
    sigkit::SignalHolder<sigkit::MultiSignal> whole;
    ASSERT_EQ(sigkit::read_audio(whole.get(), path.c_str()), Status::ok);
    const std::string cut = dir.file("cut.flac");
    for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{20}, std::size_t{41},
                             std::size_t{42}, std::size_t{200}, bytes.size() / 3, bytes.size() / 2,
                             bytes.size() - 1}) {
        SCOPED_TRACE(size);
        test_support::write_file(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)));
        sigkit::SignalHolder<sigkit::MultiSignal> back;
        const Status status = sigkit::read_audio(back.get(), cut.c_str());
        if (size < 42) {
            EXPECT_TRUE(status == Status::header_truncated || status == Status::unexpected_layout) << status_name(status);
            EXPECT_EQ(back->samples, nullptr);
            continue;
        }
        EXPECT_EQ(status, Status::data_truncated) << status_name(status);
        EXPECT_LT(back->frame_count, 20000);
        if (back->frame_count > 0) {  // an empty record may hold no array at all
            EXPECT_EQ(std::memcmp(back->samples, whole->samples,
                                  static_cast<std::size_t>(back->frame_count * 2) * sizeof(double)),
                      0);
        }
    }
    const std::string damaged = dir.file("damaged.flac");
    // Damage in the last frame that leaves libFLAC reading to the end of
    // the file cannot be told from a cut there: data_truncated.
    const std::pair<std::size_t, Status> damages[] = {{bytes.size() / 4, Status::data_corrupt},
                                                      {bytes.size() / 2, Status::data_corrupt},
                                                      {bytes.size() - 10, Status::data_truncated}};
    for (const auto& [at, expected] : damages) {
        SCOPED_TRACE(at);
        Bytes changed = bytes;
        changed[at] ^= 0x5A;
        test_support::write_file(damaged, changed);
        sigkit::SignalHolder<sigkit::MultiSignal> back;
        EXPECT_EQ(sigkit::read_audio(back.get(), damaged.c_str()), expected);
        EXPECT_LT(back->frame_count, 20000);
        if (back->frame_count > 0) {  // an empty record may hold no array at all
            EXPECT_EQ(std::memcmp(back->samples, whole->samples,
                                  static_cast<std::size_t>(back->frame_count * 2) * sizeof(double)),
                      0);
        }
    }
}

// A STREAMINFO that claims frames the file does not hold (2^36 - 1) cannot
// make the whole-file reader allocate for them.
TEST(Flac, AHeaderCountIsNeverAnAllocation) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(100, 1);
    const std::string path = write_flac(dir, x, 1, 8000, SampleEncoding::pcm_s16);
    Bytes bytes = test_support::read_file(path);
    // STREAMINFO's 36-bit count ends its 18th byte (file offset 8 + 13).
    bytes[21] |= 0x0F;
    for (int i = 22; i < 26; ++i) bytes[i] = 0xFF;
    test_support::write_file(path, bytes);
    sigkit::AudioInfo info;
    ASSERT_EQ(sigkit::probe_audio(&info, path.c_str()), Status::ok);
    EXPECT_EQ(info.frame_count, (int64_t{1} << 36) - 1);
    sigkit::SignalHolder<sigkit::MultiSignal> back;
    EXPECT_EQ(sigkit::read_audio(back.get(), path.c_str()), Status::data_truncated);
    EXPECT_EQ(back->frame_count, 100);
}

// Pipes: FLAC is told and read from a stream that cannot seek (which says
// not_seekable), and written to one with an unknown length, which reads
// back whole.
// A PICTURE block is passed over, never parsed: its MIME type, description
// and data lengths are not held to the block's own length, so a few bytes
// could otherwise ask for gigabytes (a fuzz finding's input is in the
// regression corpus). It is still listed, with its size where the file can
// tell it, and the samples are the file's.
TEST(Flac, PictureBlocksAreListedButNeverParsed) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(3000, 2);
    const Bytes plain = test_support::read_file(write_flac(dir, x, 2, 44100, SampleEncoding::pcm_s16));
    // After STREAMINFO (its header at byte 4, its last-block flag cleared):
    // a PICTURE block of 40 bytes whose MIME length claims 4 GiB - 2.
    Bytes picture = {0x06, 0x00, 0x00, 40, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFE};
    picture.resize(4 + 40, 0x41);
    Bytes bytes(plain.begin(), plain.begin() + 42);
    const bool streaminfo_last = (bytes[4] & 0x80) != 0;
    bytes[4] = static_cast<unsigned char>(bytes[4] & 0x7F);
    if (streaminfo_last) picture[0] = static_cast<unsigned char>(picture[0] | 0x80);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    bytes.insert(bytes.end(), plain.begin() + 42, plain.end());
    const std::string path = dir.file("picture.flac");
    test_support::write_file(path, bytes);

    sigkit::SignalHolder<sigkit::MultiSignal> whole;
    ASSERT_EQ(sigkit::read_audio(whole.get(), dir.file("a.flac").c_str()), Status::ok);
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "pipe" : "file");
        test_support::FilledPipe in(bytes, 0);
        sigkit::AudioReader reader;
        ASSERT_EQ(piped ? reader.open(in.read_end()) : reader.open(path.c_str()), Status::ok);
        const sigkit::AudioInfo& info = reader.info();
        ASSERT_GE(info.chunk_count, 2);
        EXPECT_STREQ(info.chunks[0].id, "STREAMINFO");
        EXPECT_STREQ(info.chunks[1].id, "PICTURE");
        EXPECT_EQ(info.chunks[1].size, piped ? -1 : 40);
        std::vector<double> got;
        ASSERT_EQ(read_all(reader, &got, 1000), Status::ok);
        EXPECT_TRUE(same(got, whole->samples, 6000));
    }
}

TEST(Flac, ReadFromAndWrittenToPipes) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(9000, 3);
    const std::string path = write_flac(dir, x, 3, 32000, SampleEncoding::pcm_s24);
    sigkit::SignalHolder<sigkit::MultiSignal> whole;
    ASSERT_EQ(sigkit::read_audio(whole.get(), path.c_str()), Status::ok);

    // Also fed 5 bytes at a time, less than the magic in the first read.
    for (std::size_t piece : {std::size_t{0}, std::size_t{5}}) {
        test_support::FilledPipe in(test_support::read_file(path), piece);
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(in.read_end()), Status::ok) << piece;
        EXPECT_EQ(reader.info().format, AudioFormat::flac);
        EXPECT_EQ(reader.seek(0), Status::not_seekable);
        std::vector<double> got;
        ASSERT_EQ(read_all(reader, &got, 777), Status::ok) << piece;
        EXPECT_TRUE(same(got, whole->samples, 27000)) << piece;
    }

    test_support::DrainedPipe out;
    sigkit::AudioWriter writer;
    ASSERT_EQ(writer.open(out.write_end(), AudioFormat::flac, SampleEncoding::pcm_s24, 32000, 3), Status::ok);
    ASSERT_EQ(writer.write(x.data(), 9000), Status::ok);
    ASSERT_EQ(writer.close(), Status::ok);
    const std::string piped = dir.file("piped.flac");
    test_support::write_file(piped, out.finish());
    sigkit::AudioInfo info;
    ASSERT_EQ(sigkit::probe_audio(&info, piped.c_str()), Status::ok);
    EXPECT_EQ(info.frame_count, -1);
    EXPECT_TRUE(info.length_unknown);
    sigkit::SignalHolder<sigkit::MultiSignal> back;
    ASSERT_EQ(sigkit::read_audio(back.get(), piped.c_str()), Status::ok);
    EXPECT_TRUE(same(std::vector<double>(whole->samples, whole->samples + 27000), back->samples,
                     static_cast<std::size_t>(back->frame_count * 3)));
}

// A stream on a regular file is written as the file is by its path (the
// header written back at the end), wherever it stands and whatever its
// descriptor, 0 included: the bytes after the stream's starting point are
// the bytes written by path.
TEST(Flac, AStreamOnARegularFileIsWrittenAsTheFile) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(5000, 2);
    const Bytes by_path = test_support::read_file(write_flac(dir, x, 2, 44100, SampleEncoding::pcm_s16));
    const Bytes prefix = {'a', 'b', 'c'};
    for (const bool on_descriptor_zero : {false, true}) {
        for (const bool after_prefix : {false, true}) {
            SCOPED_TRACE(std::string(on_descriptor_zero ? "descriptor 0" : "fopen") +
                         (after_prefix ? ", after 3 bytes" : ""));
            const std::string path = dir.file("stream.flac");
            test_support::write_file(path, after_prefix ? prefix : Bytes{});
            const int saved = on_descriptor_zero ? dup(0) : -1;
            std::FILE* file = nullptr;
            if (on_descriptor_zero) {
                const int fd = ::open(path.c_str(), O_RDWR);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(dup2(fd, 0), 0);
                close(fd);
                file = fdopen(0, "r+b");
            } else {
                file = std::fopen(path.c_str(), "r+b");
            }
            ASSERT_NE(file, nullptr);
            ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
            {
                sigkit::AudioWriter writer;
                EXPECT_EQ(writer.open(file, AudioFormat::flac, SampleEncoding::pcm_s16, 44100, 2), Status::ok);
                EXPECT_EQ(writer.write(x.data(), 5000), Status::ok);
                EXPECT_EQ(writer.close(), Status::ok);
            }
            std::fclose(file);
            if (on_descriptor_zero) {
                dup2(saved, 0);
                close(saved);
            }
            Bytes expected = after_prefix ? prefix : Bytes{};
            expected.insert(expected.end(), by_path.begin(), by_path.end());
            EXPECT_TRUE(test_support::read_file(path) == expected);
        }
    }
}

// The format comes from the content: a FLAC file named .wav is FLAC, a WAV
// file named .flac is WAV, and an ID3v2 tag before "fLaC" is looked past.
TEST(Flac, TheContentNotTheNameTellsTheFormat) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(500, 1);
    const std::string flac = write_flac(dir, x, 1, 8000, SampleEncoding::pcm_s16, "really_flac.wav");
    sigkit::AudioInfo info;
    ASSERT_EQ(sigkit::probe_audio(&info, flac.c_str()), Status::ok);
    EXPECT_EQ(info.format, AudioFormat::flac);
    const std::string wav = dir.file("really_wav.flac");
    sigkit::MultiSignal signal{8000, 16, 1, 500, const_cast<double*>(x.data())};
    ASSERT_EQ(sigkit::write_wav(&signal, wav.c_str(), SampleEncoding::pcm_s16), Status::ok);
    ASSERT_EQ(sigkit::probe_audio(&info, wav.c_str()), Status::ok);
    EXPECT_EQ(info.format, AudioFormat::wav);

    Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    const Bytes body = test_support::read_file(flac);
    tagged.insert(tagged.end(), body.begin(), body.end());
    const std::string tagged_path = dir.file("tagged.flac");
    test_support::write_file(tagged_path, tagged);
    sigkit::SignalHolder<sigkit::MultiSignal> a, b;
    ASSERT_EQ(sigkit::read_audio(a.get(), flac.c_str()), Status::ok);
    ASSERT_EQ(sigkit::read_audio(b.get(), tagged_path.c_str()), Status::ok);
    EXPECT_TRUE(same(std::vector<double>(a->samples, a->samples + 500), b->samples,
                     static_cast<std::size_t>(b->frame_count)));
    test_support::FilledPipe in(tagged);
    sigkit::AudioReader reader;
    ASSERT_EQ(reader.open(in.read_end()), Status::ok);
    EXPECT_EQ(reader.info().format, AudioFormat::flac);
}

TEST(Flac, WriterRefusalsTouchNoFile) {
    test_support::TempDir dir;
    const std::string path = dir.file("out.flac");
    const struct {
        SampleEncoding encoding;
        int32_t rate, channels, level;
        Status expected;
    } cases[] = {
        {SampleEncoding::float32, 44100, 2, -1, Status::unsupported_encoding},
        {SampleEncoding::mulaw, 44100, 2, -1, Status::unsupported_encoding},
        {SampleEncoding::pcm_s16, 44100, 9, -1, Status::invalid_signal},
        {SampleEncoding::pcm_s16, 44100, 0, -1, Status::invalid_signal},
        {SampleEncoding::pcm_s16, 0, 2, -1, Status::invalid_signal},
        {SampleEncoding::pcm_s16, 1048576, 2, -1, Status::invalid_rate},
        {SampleEncoding::pcm_s16, 44100, 2, 9, Status::invalid_argument},
        {SampleEncoding::pcm_s16, 44100, 2, -2, Status::invalid_argument},
    };
    for (const auto& c : cases) {
        sigkit::AudioWriteOptions options;
        options.flac_compression_level = c.level;
        sigkit::AudioWriter writer;
        EXPECT_EQ(writer.open(path.c_str(), AudioFormat::flac, c.encoding, c.rate, c.channels, options), c.expected);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    EXPECT_STREQ(sigkit::audio_writable_encodings(AudioFormat::flac), "pcm_u8, pcm_s16, pcm_s24, pcm_s32");
}

// stereo_1152.flac (tests/audio/fixtures/README): 16-bit stereo at
// 44.1 kHz as the flac tool wrote it, ten frames of 1152 frames (the last
// of 657) that start at these byte offsets.
constexpr int64_t tool_frames = 11025;
constexpr int64_t tool_block = 1152;
constexpr std::size_t tool_frame_starts[] = {108, 1006, 1907, 2810, 3715, 4612, 5519, 6360, 7268, 8149};

Bytes tool_file() { return test_support::read_file(std::string(SIGKIT_AUDIO_FIXTURES) + "/stereo_1152.flac"); }

/// Opens `path` (with `options`) and reads every frame into *out; the
/// status of open when it fails, else of the last read.
Status read_path(const std::string& path, std::vector<double>* out,
                 const sigkit::AudioReadOptions& options = sigkit::AudioReadOptions()) {
    sigkit::AudioReader reader;
    const Status opened = reader.open(path.c_str(), options);
    return opened != Status::ok ? opened : read_all(reader, out, 1000);
}

/// Whether `got` is the first got.size() samples of `good`.
bool is_prefix(const std::vector<double>& got, const std::vector<double>& good) {
    return got.size() <= good.size() &&
           (got.empty() || std::memcmp(got.data(), good.data(), got.size() * sizeof(double)) == 0);
}

/// The good decode of the flac tool's file: read whole (its MD5 checked),
/// and the same samples as the tool's own decoding where the tool is here.
std::vector<double> tool_decode(const test_support::TempDir& dir) {
    const std::string path = dir.file("good.flac");
    test_support::write_file(path, tool_file());
    std::vector<double> good;
    EXPECT_EQ(read_path(path, &good), Status::ok);
    EXPECT_EQ(good.size(), static_cast<std::size_t>(tool_frames * 2));
#ifdef SIGKIT_FLAC_TOOL
    const std::string wav = dir.file("good.wav");
    const test_support::ProcessResult decoded =
        test_support::run_process({SIGKIT_FLAC_TOOL, "-d", "-s", "-f", "-o", wav, path});
    EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
    sigkit::SignalHolder<sigkit::MultiSignal> peer;
    EXPECT_EQ(sigkit::read_wav(peer.get(), wav.c_str()), Status::ok);
    EXPECT_TRUE(same(good, peer->samples, static_cast<std::size_t>(peer->frame_count * 2)));
#endif
    return good;
}

// A file cut at every byte after its metadata gives exactly the frames
// that end before the cut, then data_truncated (as the whole file, ok);
// from a pipe the same, at a sample of the cuts. Without a count in
// STREAMINFO, a cut inside a frame is data_truncated, and one between
// frames (or after half a sync code) is told only by the MD5 signature
// (data_corrupt; ok unchecked).
TEST(Flac, EveryCutGivesItsCompleteFramesThenDataTruncated) {
    test_support::TempDir dir;
    const std::vector<double> good = tool_decode(dir);
    const Bytes bytes = tool_file();
    for (std::size_t start : tool_frame_starts) ASSERT_TRUE(bytes[start] == 0xFF && bytes[start + 1] == 0xF8) << start;
    Bytes uncounted = bytes;  // STREAMINFO's 36-bit count, bytes 21 (low half) .. 25, set to 0
    uncounted[21] &= 0xF0;
    for (std::size_t i = 22; i < 26; ++i) uncounted[i] = 0;
    const std::string cut_path = dir.file("cut.flac");
    for (std::size_t cut = tool_frame_starts[0]; cut <= bytes.size(); ++cut) {
        // At a frame's start, or after its first byte (half a sync code,
        // which libFLAC passes over as it searches).
        const bool between = std::any_of(std::begin(tool_frame_starts), std::end(tool_frame_starts),
                                         [cut](std::size_t start) { return cut == start || cut == start + 1; });
        // The frames whose last byte comes before the cut.
        int64_t whole = 0;
        for (std::size_t k = 0; k < std::size(tool_frame_starts); ++k) {
            const std::size_t end = k + 1 < std::size(tool_frame_starts) ? tool_frame_starts[k + 1] : bytes.size();
            if (end <= cut) whole = std::min(tool_frames, whole + tool_block);
        }
        const Bytes head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        test_support::write_file(cut_path, head);
        std::vector<double> got;
        const Status status = read_path(cut_path, &got);
        const Status expected = cut == bytes.size() ? Status::ok : Status::data_truncated;
        ASSERT_EQ(status, expected) << "cut at " << cut << ": " << status_name(status);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(whole * 2)) << "cut at " << cut;
        ASSERT_TRUE(is_prefix(got, good)) << "cut at " << cut;
        if (between || cut % 7 == 0) {
            test_support::write_file(cut_path, Bytes(uncounted.begin(), uncounted.begin() + static_cast<std::ptrdiff_t>(cut)));
            std::vector<double> same_frames;
            const Status uncounted_status = read_path(cut_path, &same_frames);
            // Between frames only the MD5 signature tells.
            const Status expected_uncounted = cut == bytes.size() ? Status::ok
                                              : between           ? Status::data_corrupt
                                                                  : Status::data_truncated;
            EXPECT_EQ(uncounted_status, expected_uncounted)
                << "no count, cut at " << cut << ": " << status_name(uncounted_status);
            EXPECT_EQ(same_frames, got) << "no count, cut at " << cut;
            if (between) {
                sigkit::AudioReadOptions unchecked;
                unchecked.check_flac_md5 = false;
                same_frames.clear();
                EXPECT_EQ(read_path(cut_path, &same_frames, unchecked), Status::ok) << "no count, cut at " << cut;
                EXPECT_EQ(same_frames, got) << "no count, cut at " << cut;
            }
        }
        if (cut % 61 != 0) continue;
        test_support::FilledPipe in(head);
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(in.read_end()), Status::ok);
        std::vector<double> piped;
        EXPECT_EQ(read_all(reader, &piped, 1000), expected) << "piped, cut at " << cut;
        EXPECT_EQ(piped, got) << "piped, cut at " << cut;
    }
}

// The same for a file the writer made (libFLAC's blocks of 4096) whose
// frames hold bytes that look like a frame's sync code: cut at every byte
// around each such code (and the true ones) and at a sample of the rest,
// each read gives whole blocks of the good decode, more the later the cut,
// then data_truncated.
TEST(Flac, CutsThroughFalseSyncCodesAreCutsToo) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(20000, 2);
    const std::string path = write_flac(dir, x, 2, 44100, SampleEncoding::pcm_s16);
    std::vector<double> good;
    ASSERT_EQ(read_path(path, &good), Status::ok);
    const Bytes bytes = test_support::read_file(path);
    std::set<std::size_t> cuts;
    std::size_t sync_codes = 0;
    for (std::size_t i = 42; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != 0xFF || (bytes[i + 1] & 0xFE) != 0xF8) continue;
        ++sync_codes;
        for (std::size_t cut = i - 3; cut < std::min(i + 40, bytes.size()); ++cut) cuts.insert(cut);
    }
    ASSERT_GT(sync_codes, std::size_t{5});  // more than the five frames' own
    for (std::size_t cut = 42; cut < bytes.size(); cut += 97) cuts.insert(cut);
    const std::string cut_path = dir.file("cut.flac");
    std::size_t before = 0;
    for (std::size_t cut : cuts) {
        test_support::write_file(cut_path, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        std::vector<double> got;
        const Status status = read_path(cut_path, &got);
        ASSERT_EQ(status, Status::data_truncated) << "cut at " << cut << ": " << status_name(status);
        ASSERT_EQ(got.size() % (4096 * 2), 0u) << "cut at " << cut;
        ASSERT_GE(got.size(), before) << "cut at " << cut;
        ASSERT_TRUE(is_prefix(got, good)) << "cut at " << cut;
        before = got.size();
    }
    EXPECT_EQ(before, std::size_t{16384 * 2});
}

// STREAMINFO fields changed under frames that say otherwise: nothing is
// handed out, data_corrupt (flac, libsndfile and ffmpeg refuse them too);
// a width FLAC cannot hold is a bad header at open.
TEST(Flac, AFrameThatDisagreesWithStreaminfoIsDamage) {
    test_support::TempDir dir;
    struct Case {
        const char* what;
        std::size_t at;          ///< file offset of the byte changed (STREAMINFO's fields from byte 8)
        unsigned char keep;      ///< the bits of the byte kept
        unsigned char set;       ///< the bits set
        Status status = Status::data_corrupt;
    };
    const Case cases[] = {
        {"bits per sample 16 -> 11", 21, 0x0F, 0xA0},
        {"bits per sample 16 -> 3, below FLAC's least", 21, 0x0F, 0x20, Status::invalid_header},
        {"bits per sample 16 -> 32", 20, 0xFE, 0x01},
        {"channels 2 -> 1", 20, 0xF1, 0x00},
        {"rate 44100 -> 48196", 18, 0x00, 0x0B},
        {"maximum block size 1152 -> 1024", 10, 0x00, 0x04},
    };
    const Bytes bytes = tool_file();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = bytes;
        changed[c.at] = static_cast<unsigned char>((changed[c.at] & c.keep) | c.set);
        if (c.at == 10) changed[11] = 0x00;
        ASSERT_NE(changed, bytes);
        const std::string path = dir.file("changed.flac");
        test_support::write_file(path, changed);
        std::vector<double> got;
        EXPECT_EQ(read_path(path, &got), c.status);
        EXPECT_TRUE(got.empty());
    }
    // min = max = 65535: a block below the minimum may only be the last,
    // so the first block (whose CRC holds) is handed out and the second is
    // damage.
    const std::vector<double> good = tool_decode(dir);
    Bytes both = bytes;
    for (std::size_t i = 8; i < 12; ++i) both[i] = 0xFF;
    const std::string path = dir.file("changed.flac");
    test_support::write_file(path, both);
    std::vector<double> got;
    EXPECT_EQ(read_path(path, &got), Status::data_corrupt);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(tool_block * 2));
    EXPECT_TRUE(is_prefix(got, good));
}

// Every byte value at offsets in STREAMINFO and in the headers, bodies
// and CRCs of the first, a middle and the last frame: each read is the
// good decode (ok), or a prefix of it ended by data_corrupt or
// data_truncated (or a header status at open, with nothing read). Never ok
// with other samples.
TEST(Flac, NoSingleByteChangeGivesOkWithOtherSamples) {
    test_support::TempDir dir;
    const std::vector<double> good = tool_decode(dir);
    const Bytes bytes = tool_file();
    std::vector<std::size_t> offsets;
    for (std::size_t at = 8; at < 27; ++at) offsets.push_back(at);  // STREAMINFO's fields, an MD5 byte
    for (std::size_t k : {std::size_t{0}, std::size_t{4}, std::size_t{9}}) {
        const std::size_t start = tool_frame_starts[k];
        const std::size_t end = k + 1 < std::size(tool_frame_starts) ? tool_frame_starts[k + 1] : bytes.size();
        for (std::size_t at : {start, start + 1, start + 2, start + 3, start + 4, start + 5, start + 40,
                               (start + end) / 2, end - 8, end - 2, end - 1}) {
            offsets.push_back(at);
        }
    }
    const std::string path = dir.file("changed.flac");
    for (std::size_t at : offsets) {
        for (int value = 0; value < 256; ++value) {
            if (value == bytes[at]) continue;
            Bytes changed = bytes;
            changed[at] = static_cast<unsigned char>(value);
            test_support::write_file(path, changed);
            std::vector<double> got;
            const Status status = read_path(path, &got);
            if (status == Status::ok && got == good) continue;
            ASSERT_TRUE(status == Status::data_corrupt || status == Status::data_truncated ||
                        status == Status::invalid_header || status == Status::header_truncated)
                << "byte " << at << " = " << value << ": " << status_name(status) << ", " << got.size() / 2
                << " frames";
            ASSERT_TRUE(is_prefix(got, good)) << "byte " << at << " = " << value << ": " << status_name(status);
        }
    }
}

// The MD5 signature: a whole read checks it (data_corrupt after every
// frame when it differs); an all-zero one, a read after a seek and a
// reader opened without the check do not. The writer writes it, and a
// reader that checked it at the end still seeks exactly.
TEST(Flac, TheMd5SignatureIsCheckedOnAWholeRead) {
    test_support::TempDir dir;
    const std::vector<double> good = tool_decode(dir);
    Bytes bytes = tool_file();
    const std::string path = dir.file("md5.flac");
    bytes[30] ^= 0x01;  // inside the signature, bytes 26 .. 41
    test_support::write_file(path, bytes);
    std::vector<double> got;
    EXPECT_EQ(read_path(path, &got), Status::data_corrupt);
    EXPECT_EQ(got, good);
    sigkit::AudioReadOptions unchecked;
    unchecked.check_flac_md5 = false;
    got.clear();
    EXPECT_EQ(read_path(path, &got, unchecked), Status::ok);
    EXPECT_EQ(got, good);
    {
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(path.c_str()), Status::ok);
        ASSERT_EQ(reader.seek(0), Status::ok);
        got.clear();
        EXPECT_EQ(read_all(reader, &got, 1000), Status::ok);
        EXPECT_EQ(got, good);
    }
    for (std::size_t i = 26; i < 42; ++i) bytes[i] = 0;
    test_support::write_file(path, bytes);
    got.clear();
    EXPECT_EQ(read_path(path, &got), Status::ok);
    EXPECT_EQ(got, good);

    // A file the writer wrote carries a signature, which a whole read
    // accepts; after that read the reader seeks and reads exactly again.
    const std::vector<double> x = test_support::interleaved_test_signal(6000, 2);
    const std::string written = write_flac(dir, x, 2, 44100, SampleEncoding::pcm_s24);
    const Bytes written_bytes = test_support::read_file(written);
    EXPECT_NE(Bytes(written_bytes.begin() + 26, written_bytes.begin() + 42), Bytes(16, 0));
    sigkit::AudioReader reader;
    ASSERT_EQ(reader.open(written.c_str()), Status::ok);
    std::vector<double> whole;
    ASSERT_EQ(read_all(reader, &whole, 1000), Status::ok);
    ASSERT_EQ(whole.size(), x.size());
    for (int64_t at : {int64_t{0}, int64_t{4321}, int64_t{6000}}) {
        ASSERT_EQ(reader.seek(at), Status::ok) << at;
        std::vector<double> again;
        EXPECT_EQ(read_all(reader, &again, 1000), Status::ok) << at;
        EXPECT_TRUE(std::equal(again.begin(), again.end(), whole.begin() + at * 2) &&
                    again.size() == whole.size() - static_cast<std::size_t>(at * 2))
            << at;
    }
    Bytes damaged = written_bytes;
    damaged[35] ^= 0x80;
    test_support::write_file(written, damaged);
    std::vector<double> back;
    EXPECT_EQ(read_path(written, &back), Status::data_corrupt);
    EXPECT_EQ(back, whole);
}

// Bytes after every counted frame (an ID3v1 tag appended) are not frames
// and lose nothing: ok with every frame. Junk between two frames is
// damage.
TEST(Flac, TrailingBytesAfterTheLastFrameAreNotDamage) {
    test_support::TempDir dir;
    const std::vector<double> good = tool_decode(dir);
    Bytes bytes = tool_file();
    Bytes tag(128, ' ');
    std::memcpy(tag.data(), "TAGA title", 10);
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    const std::string path = dir.file("tagged.flac");
    test_support::write_file(path, bytes);
    std::vector<double> got;
    EXPECT_EQ(read_path(path, &got), Status::ok);
    EXPECT_EQ(got, good);

    Bytes junk = tool_file();
    junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(tool_frame_starts[3]), tag.begin(), tag.begin() + 16);
    test_support::write_file(path, junk);
    got.clear();
    EXPECT_EQ(read_path(path, &got), Status::data_corrupt);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(3 * tool_block * 2));
    EXPECT_TRUE(is_prefix(got, good));
}

#ifdef SIGKIT_FLAC_TOOL
// The reference decoder checks what the writer writes (its MD5 included)
// for each width, and for a file written to a pipe.
TEST(Flac, TheFlacToolAcceptsEveryFileWritten) {
    test_support::TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(5000, 2);
    for (SampleEncoding encoding : {SampleEncoding::pcm_u8, SampleEncoding::pcm_s16, SampleEncoding::pcm_s24, SampleEncoding::pcm_s32}) {
        const std::string path = write_flac(dir, x, 2, 44100, encoding);
        const test_support::ProcessResult result = test_support::run_process({SIGKIT_FLAC_TOOL, "-t", "-s", path});
        EXPECT_EQ(result.exit_code, 0) << sigkit::sample_encoding_name(encoding) << ": " << result.err;
    }
}
#endif

#else

TEST(Flac, WithoutLibFlacTheFormatSaysSo) {
    test_support::TempDir dir;
    const std::string path = dir.file("a.flac");
    test_support::write_file(path, Bytes{'f', 'L', 'a', 'C', 0, 0, 0, 34});
    sigkit::AudioReader reader;
    EXPECT_EQ(reader.open(path.c_str()), Status::format_not_built);
    sigkit::AudioWriter writer;
    const std::string out = dir.file("b.flac");
    EXPECT_EQ(writer.open(out.c_str(), AudioFormat::flac, SampleEncoding::pcm_s16, 44100, 2), Status::format_not_built);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

#endif

}  // namespace
