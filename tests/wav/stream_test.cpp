// The streaming reader and writer: the same bytes as write_wav and the same
// doubles as read_wav for every encoding however the frames are split,
// pipes in both directions, files opened for appending, frames wider than
// the read buffer, a short last ADPCM block, the RF64 switch, a process
// killed after a flush, seeks, and the errors of each call.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sigkit/wav/internal/seam.hpp"
#include "sigkit/wav/wav.hpp"
#include "tests/support/encodings.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/signals.hpp"
#include "tests/support/wav_bytes.hpp"

namespace {

using sigkit::MultiSignal;
using sigkit::SampleEncoding;
using sigkit::Status;
using test_support::Bytes;
using test_support::DrainedPipe;
using test_support::FilledPipe;
using test_support::read_file;
using test_support::TempDir;

using test_support::writable_encodings;

/// Block sizes of 0 to 1500 frames, from a fixed seed.
struct Splits {
    std::mt19937 random{20240517};
    int64_t next() { return std::uniform_int_distribution<int64_t>(0, 1500)(random); }
};

/// Writes `x` (frames of `channels`) through the streaming writer in
/// random-sized pieces, to `stream` or, when it is null, to `path`.
Status stream_write(const std::vector<double>& x, int32_t channels, SampleEncoding encoding, const std::string& path,
                       std::FILE* stream = nullptr, bool flush_each = false) {
    sigkit::WavWriter w;
    const Status opened = stream ? w.open(stream, encoding, 44100, channels) : w.open(path.c_str(), encoding, 44100, channels);
    if (opened != Status::ok) return opened;
    Splits splits;
    const int64_t frames = static_cast<int64_t>(x.size()) / channels;
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(splits.next(), frames - done);
        const Status st = w.write(x.data() + done * channels, n);
        if (st != Status::ok) return st;  // the destructor closes
        if (flush_each && w.flush() != Status::ok) return Status::write_failed;
        done += n;
    }
    return w.close();
}

/// Reads all of a reader in random-sized pieces; the last status.
Status stream_read(sigkit::WavReader& r, std::vector<double>* out) {
    const int32_t channels = r.info().channel_count;
    Splits splits;
    std::vector<double> block;
    for (int calls = 0;; ++calls) {
        const int64_t n = splits.next();
        block.assign(static_cast<std::size_t>(n * channels) + 1, 0.0);
        int64_t got = 0;
        const Status st = r.read(block.data(), n, &got);
        out->insert(out->end(), block.begin(), block.begin() + got * channels);
        if (st != Status::ok) return st;
        if (got < n) return st;
    }
}

std::vector<double> read_whole(const std::string& path, Status expected = Status::ok) {
    sigkit::SignalHolder<MultiSignal> m;
    EXPECT_EQ(sigkit::read_wav(m.get(), path.c_str()), expected);
    return std::vector<double>(m->samples, m->samples + m->frame_count * m->channel_count);
}

bool same_doubles(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST(StreamWav, EveryEncodingWritesWriteWavsBytesAndReadsReadWavsDoubles) {
    TempDir dir;
    for (SampleEncoding e : writable_encodings) {
        for (int32_t channels : {1, 2, 6}) {
            if (e == SampleEncoding::ima_adpcm && channels != 1) continue;
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(e)) + ", " + std::to_string(channels) + " channels");
            const std::vector<double> x = test_support::interleaved_test_signal(5 * 505 + 3, channels);
            const MultiSignal s{44100, 0, channels, static_cast<int64_t>(x.size()) / channels, const_cast<double*>(x.data())};
            ASSERT_EQ(sigkit::write_wav(&s, dir.file("whole.wav").c_str(), e), Status::ok);
            ASSERT_EQ(stream_write(x, channels, e, dir.file("streamed.wav")), Status::ok);
            EXPECT_EQ(read_file(dir.file("streamed.wav")), read_file(dir.file("whole.wav")));

            sigkit::WavReader r;
            ASSERT_EQ(r.open(dir.file("whole.wav").c_str()), Status::ok);
            std::vector<double> streamed;
            EXPECT_EQ(stream_read(r, &streamed), Status::ok);
            EXPECT_EQ(r.position(), r.info().frame_count);
            r.close();
            EXPECT_TRUE(same_doubles(streamed, read_whole(dir.file("whole.wav"))));
        }
    }
}

TEST(StreamWav, MsAdpcmReadsInPiecesAsReadWavReadsIt) {
    // Forty stereo blocks of arbitrary codes.
    std::mt19937 random(7);
    Bytes data;
    for (int b = 0; b < 40; ++b) {
        for (int i = 0; i < 512; ++i) data.push_back(static_cast<unsigned char>(random()));
        data[data.size() - 512] %= 7;
        data[data.size() - 511] %= 7;
    }
    Bytes extra;
    test_support::put_le(&extra, 500, 2);
    test_support::put_le(&extra, 0, 2);  // no table: the standard one
    TempDir dir;
    test_support::write_file(
        dir.file("ms.wav"),
        test_support::wave_form({test_support::chunk("fmt ", test_support::fmt_contents(2, 2, 8000, 4, 512, 4, extra)),
                                 test_support::chunk("data", data)}));
    sigkit::WavReader r;
    ASSERT_EQ(r.open(dir.file("ms.wav").c_str()), Status::ok);
    std::vector<double> streamed;
    EXPECT_EQ(stream_read(r, &streamed), Status::ok);
    r.close();
    const std::vector<double> whole = read_whole(dir.file("ms.wav"));
    EXPECT_EQ(whole.size(), 40u * 500 * 2);
    EXPECT_TRUE(same_doubles(streamed, whole));
}

TEST(StreamWav, OnAPipeTheWriterLeavesThePlaceholdersAndTheReaderNeverSeeks) {
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(100000, 2);  // 800 KB: more than a pipe holds
    for (SampleEncoding e : {SampleEncoding::pcm_s24, SampleEncoding::float32}) {
        SCOPED_TRACE(sigkit::sample_encoding_name(e));
        const MultiSignal s{44100, 0, 2, 100000, const_cast<double*>(x.data())};
        ASSERT_EQ(sigkit::write_wav(&s, dir.file("file.wav").c_str(), e), Status::ok);
        DrainedPipe out;
        ASSERT_EQ(stream_write(x, 2, e, "", out.write_end()), Status::ok);
        const Bytes piped = out.finish();
        // write_wav's bytes, but for the sizes nothing could go back to.
        Bytes expected = read_file(dir.file("file.wav"));
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, dir.file("file.wav").c_str()), Status::ok);
        test_support::set_le(&expected, 4, 0xFFFFFFFF, 4);
        test_support::set_le(&expected, static_cast<std::size_t>(info.data_offset) - 4, 0xFFFFFFFF, 4);
        if (e == SampleEncoding::float32) test_support::set_le(&expected, static_cast<std::size_t>(info.data_offset) - 12, 0xFFFFFFFF, 4);
        EXPECT_EQ(piped, expected);
        test_support::write_file(dir.file("piped.wav"), piped);
        EXPECT_TRUE(same_doubles(read_whole(dir.file("piped.wav")), read_whole(dir.file("file.wav"))));

        // Reading back through a pipe: the declared count, no seeking.
        FilledPipe in(read_file(dir.file("file.wav")));
        sigkit::WavReader r;
        ASSERT_EQ(r.open(in.read_end()), Status::ok);
        EXPECT_EQ(r.info().frame_count, 100000);
        // JUNK, fmt, (fact,) data: no walk past the data on a pipe.
        EXPECT_EQ(r.info().chunk_count, e == SampleEncoding::float32 ? 4 : 3);
        EXPECT_EQ(r.seek(0), Status::not_seekable);
        std::vector<double> streamed;
        EXPECT_EQ(stream_read(r, &streamed), Status::ok);
        r.close();
        EXPECT_TRUE(same_doubles(streamed, read_whole(dir.file("file.wav"))));

        // The piped file, with its placeholders, through a pipe again: no
        // count before, every frame after.
        FilledPipe again(piped);
        ASSERT_EQ(r.open(again.read_end()), Status::ok);
        EXPECT_EQ(r.info().frame_count, -1);
        EXPECT_TRUE(r.info().length_unknown);
        streamed.clear();
        EXPECT_EQ(stream_read(r, &streamed), Status::ok);
        r.close();
        EXPECT_TRUE(same_doubles(streamed, read_whole(dir.file("file.wav"))));
    }
}

TEST(StreamWav, OnAFileOpenedForAppendingTheWriterLeavesThePlaceholders) {
    // Every write to such a file lands at its end: going back to the
    // header would append the sizes to the samples instead.
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(3000, 2);
    const MultiSignal s{44100, 0, 2, 3000, const_cast<double*>(x.data())};
    ASSERT_EQ(sigkit::write_wav(&s, dir.file("file.wav").c_str(), SampleEncoding::pcm_s16), Status::ok);
    std::FILE* appending = std::fopen(dir.file("appended.wav").c_str(), "ab");
    ASSERT_NE(appending, nullptr);
    ASSERT_EQ(stream_write(x, 2, SampleEncoding::pcm_s16, "", appending), Status::ok);
    std::fclose(appending);
    Bytes expected = read_file(dir.file("file.wav"));
    sigkit::WavInfo info;
    ASSERT_EQ(sigkit::probe_wav(&info, dir.file("file.wav").c_str()), Status::ok);
    test_support::set_le(&expected, 4, 0xFFFFFFFF, 4);
    test_support::set_le(&expected, static_cast<std::size_t>(info.data_offset) - 4, 0xFFFFFFFF, 4);
    EXPECT_EQ(read_file(dir.file("appended.wav")), expected);
}

TEST(StreamWav, PerEncodingReadersTakeThePipesPlaceholderCountAsUnknown) {
    // On a pipe the "fact" count stays 0xFFFFFFFF beside the data size:
    // the mono G.711 and IMA ADPCM readers read such data to the end, as
    // read_wav does.
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(3 * 505 + 77, 1);
    struct Case {
        SampleEncoding encoding;
        Status (*read)(sigkit::MonoSignal*, const char*);
    };
    for (const Case& c : {Case{SampleEncoding::mulaw, sigkit::read_mulaw_mono}, Case{SampleEncoding::alaw, sigkit::read_alaw_mono},
                          Case{SampleEncoding::ima_adpcm, sigkit::read_ima_adpcm_mono}}) {
        SCOPED_TRACE(sigkit::sample_encoding_name(c.encoding));
        DrainedPipe out;
        ASSERT_EQ(stream_write(x, 1, c.encoding, "", out.write_end()), Status::ok);
        test_support::write_file(dir.file("piped.wav"), out.finish());
        const std::vector<double> whole = read_whole(dir.file("piped.wav"));
        sigkit::SignalHolder<sigkit::MonoSignal> mono;
        ASSERT_EQ(c.read(mono.get(), dir.file("piped.wav").c_str()), Status::ok);
        EXPECT_TRUE(same_doubles(std::vector<double>(mono->samples, mono->samples + mono->sample_count), whole));
    }
}

TEST(StreamWav, FramesWiderThanTheReadBufferReadFromAFileAndFromAPipe) {
    // Up to 65,535 channels of 8 bytes: a frame of 512 KiB, which no writer
    // makes (the block align field stops at 65,535) but a header can claim.
    // On a pipe the first array read_wav takes is counted in samples, so the
    // channel count cannot make it large.
    TempDir dir;
    struct Case {
        uint16_t tag, bits;
        uint32_t channels;
    };
    for (const Case& c : {Case{1, 32, 16385}, Case{3, 64, 65535}, Case{1, 8, 65535}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        const std::size_t width = c.bits / 8, samples = 2 * c.channels;
        std::mt19937 random(c.channels);
        Bytes data(samples * width);
        for (unsigned char& b : data) b = static_cast<unsigned char>(random());
        if (c.bits == 64) {
            for (std::size_t i = 7; i < data.size(); i += 8) data[i] &= 0x3F;  // finite values
        }
        std::vector<double> expected(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const uint64_t code = test_support::get_le(data, i * width, static_cast<int>(width));
            if (c.bits == 8) expected[i] = (static_cast<double>(code) - 128.0) / 128.0;
            if (c.bits == 32) expected[i] = static_cast<double>(static_cast<int32_t>(code)) / 2147483648.0;
            if (c.bits == 64) std::memcpy(&expected[i], &code, sizeof code);
        }
        const Bytes file = test_support::wave_form(
            {test_support::chunk("fmt ", test_support::fmt_contents(c.tag, static_cast<uint16_t>(c.channels), 8000,
                                                                     c.bits, 0xFFFF)),
             test_support::chunk("data", data)});
        test_support::write_file(dir.file("wide.wav"), file);
        EXPECT_TRUE(same_doubles(read_whole(dir.file("wide.wav")), expected));

        FilledPipe piped(file);
        EXPECT_TRUE(same_doubles(read_whole(piped.path()), expected));
        FilledPipe streamed_pipe(file);
        sigkit::WavReader r;
        ASSERT_EQ(r.open(streamed_pipe.read_end()), Status::ok);
        std::vector<double> streamed;
        EXPECT_EQ(stream_read(r, &streamed), Status::ok);
        r.close();
        EXPECT_TRUE(same_doubles(streamed, expected));
    }
}

TEST(StreamWav, AShortLastAdpcmBlockIsHandedOutWhateverTheReadSizes) {
    // Three whole IMA ADPCM blocks and 100 bytes of a fourth, as the data
    // size declares: 3 * 505 + 193 frames.
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(4 * 505, 1);
    const MultiSignal s{8000, 0, 1, 4 * 505, const_cast<double*>(x.data())};
    ASSERT_EQ(sigkit::write_wav(&s, dir.file("full.wav").c_str(), SampleEncoding::ima_adpcm), Status::ok);
    sigkit::WavInfo info;
    ASSERT_EQ(sigkit::probe_wav(&info, dir.file("full.wav").c_str()), Status::ok);
    Bytes bytes = read_file(dir.file("full.wav"));
    const std::size_t data_offset = static_cast<std::size_t>(info.data_offset);
    bytes.resize(data_offset + 3 * 256 + 100);
    test_support::set_le(&bytes, 4, bytes.size() - 8, 4);
    test_support::set_le(&bytes, data_offset - 4, 3 * 256 + 100, 4);
    test_support::write_file(dir.file("short.wav"), bytes);
    const std::vector<double> whole = read_whole(dir.file("short.wav"));
    ASSERT_EQ(whole.size(), std::size_t{3 * 505 + 193});

    for (int64_t size : {1, 7, 192, 504, 505, 506, 4096}) {
        SCOPED_TRACE(size);
        for (bool pipe : {false, true}) {
            std::optional<FilledPipe> piped;
            if (pipe) piped.emplace(bytes);
            sigkit::WavReader r;
            ASSERT_EQ(pipe ? r.open(piped->read_end())
                           : r.open(dir.file("short.wav").c_str()),
                      Status::ok);
            std::vector<double> got_all, block(static_cast<std::size_t>(size));
            Status st = Status::ok;
            for (int64_t got = size; st == Status::ok && got == size;) {
                st = r.read(block.data(), size, &got);
                got_all.insert(got_all.end(), block.begin(), block.begin() + got);
            }
            EXPECT_EQ(st, Status::ok);
            EXPECT_TRUE(same_doubles(got_all, whole));
            r.close();
        }
    }
    // A seek into the short block, then the rest of it.
    sigkit::WavReader r;
    ASSERT_EQ(r.open(dir.file("short.wav").c_str()), Status::ok);
    ASSERT_EQ(r.seek(3 * 505 + 150), Status::ok);
    std::vector<double> rest(100);
    int64_t got = 0;
    EXPECT_EQ(r.read(rest.data(), 100, &got), Status::ok);
    EXPECT_EQ(got, 43);
    EXPECT_EQ(std::memcmp(rest.data(), whole.data() + 3 * 505 + 150, 43 * sizeof(double)), 0);
    r.close();
}

/// write_wav with the RF64 switch moved down to `threshold` data bytes.
Status write_wav_rf64(const MultiSignal& s, const std::string& path, SampleEncoding e, uint64_t threshold) {
    return sigkit::internal::write_wav_with_options(&s, path.c_str(), e, sigkit::WavWriterOptions{threshold});
}

TEST(StreamWav, PastTheThresholdTheStreamedFileBecomesRf64AsWriteWavsDoes) {
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(3000, 2);
    const MultiSignal s{44100, 0, 2, 3000, const_cast<double*>(x.data())};
    for (SampleEncoding e : {SampleEncoding::pcm_s16, SampleEncoding::alaw}) {
        SCOPED_TRACE(sigkit::sample_encoding_name(e));
        ASSERT_EQ(write_wav_rf64(s, dir.file("whole.wav"), e, 1000), Status::ok);
        sigkit::WavWriter w;
        ASSERT_EQ(w.open(dir.file("streamed.wav").c_str(), e, 44100, 2, sigkit::WavWriterOptions{1000}), Status::ok);
        Splits splits;
        for (int64_t done = 0; done < 3000;) {
            const int64_t n = std::min<int64_t>(splits.next(), 3000 - done);
            ASSERT_EQ(w.write(x.data() + done * 2, n), Status::ok);
            done += n;
        }
        ASSERT_EQ(w.close(), Status::ok);
        EXPECT_EQ(read_file(dir.file("streamed.wav")), read_file(dir.file("whole.wav")));
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, dir.file("streamed.wav").c_str()), Status::ok);
        EXPECT_EQ(info.container, sigkit::WavContainer::rf64);
        EXPECT_EQ(info.frame_count, 3000);
        EXPECT_EQ(read_whole(dir.file("streamed.wav")).size(), 6000u);
    }
}

TEST(StreamWav, AWritersOwnRf64ThresholdSwitchesThatWriterAtTheSameSize) {
    // 3000 stereo 16-bit frames: 12000 data bytes. A threshold one byte
    // below makes RF64, byte for byte the file write_wav makes with it; at
    // the data size it stays RIFF, as does a writer that was not told.
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(3000, 2);
    const MultiSignal s{44100, 0, 2, 3000, const_cast<double*>(x.data())};
    ASSERT_EQ(sigkit::write_wav(&s, dir.file("riff.wav").c_str(), SampleEncoding::pcm_s16), Status::ok);
    ASSERT_EQ(write_wav_rf64(s, dir.file("rf64.wav"), SampleEncoding::pcm_s16, 11999), Status::ok);
    struct Case {
        uint64_t threshold;
        const char* same_as;
    };
    for (const Case& c : {Case{11999, "rf64.wav"}, Case{0, "rf64.wav"}, Case{12000, "riff.wav"}}) {
        SCOPED_TRACE(c.threshold);
        sigkit::WavWriter told, untold;
        ASSERT_EQ(told.open(dir.file("told.wav").c_str(), SampleEncoding::pcm_s16, 44100, 2,
                            sigkit::WavWriterOptions{c.threshold}),
                  Status::ok);
        ASSERT_EQ(untold.open(dir.file("untold.wav").c_str(), SampleEncoding::pcm_s16, 44100, 2), Status::ok);
        ASSERT_EQ(told.write(x.data(), 3000), Status::ok);
        ASSERT_EQ(untold.write(x.data(), 3000), Status::ok);
        ASSERT_EQ(told.close(), Status::ok);
        ASSERT_EQ(untold.close(), Status::ok);
        EXPECT_EQ(read_file(dir.file("told.wav")), read_file(dir.file(c.same_as)));
        EXPECT_EQ(read_file(dir.file("untold.wav")), read_file(dir.file("riff.wav")));
    }
}

/// In a child process: writes `frames` frames of `x`, flushes, writes
/// `after` more (fewer than the writer's buffer holds) and dies without
/// closing.
void write_and_die(const std::string& path, const std::vector<double>& x, int32_t channels, SampleEncoding e,
                   int64_t frames, int64_t after) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        sigkit::WavWriter w;
        if (w.open(path.c_str(), e, 44100, channels) != Status::ok) _exit(2);
        if (w.write(x.data(), frames) != Status::ok) _exit(3);
        if (w.flush() != Status::ok) _exit(4);
        if (w.write(x.data() + frames * channels, after) != Status::ok) _exit(5);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST(StreamWav, AProcessKilledAfterAFlushLeavesAFileOfEveryFlushedFrame) {
    TempDir dir;
    struct Case {
        SampleEncoding encoding;
        int32_t channels;
        int64_t flushed, after, readable;  // IMA ADPCM: whole blocks only
    };
    const Case cases[] = {{SampleEncoding::pcm_s16, 2, 3000, 100, 3000},
                          {SampleEncoding::float32, 1, 2000, 7, 2000},
                          {SampleEncoding::ima_adpcm, 1, 1200, 300, 1010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(sigkit::sample_encoding_name(c.encoding));
        const std::vector<double> x = test_support::interleaved_test_signal(5000, c.channels);
        write_and_die(dir.file("killed.wav"), x, c.channels, c.encoding, c.flushed, c.after);
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, dir.file("killed.wav").c_str()), Status::ok);
        EXPECT_TRUE(info.length_unknown);
        EXPECT_EQ(info.frame_count, c.readable);
        // The same frames as a whole file of the flushed frames holds.
        const MultiSignal flushed{44100, 0, c.channels, c.flushed, const_cast<double*>(x.data())};
        ASSERT_EQ(sigkit::write_wav(&flushed, dir.file("whole.wav").c_str(), c.encoding), Status::ok);
        EXPECT_TRUE(same_doubles(read_whole(dir.file("killed.wav")), read_whole(dir.file("whole.wav"))));
    }
}

TEST(StreamWav, SeeksLandOnTheFramesReadWavReturns) {
    TempDir dir;
    for (SampleEncoding e : {SampleEncoding::pcm_s24, SampleEncoding::mulaw, SampleEncoding::ima_adpcm}) {
        const int32_t channels = e == SampleEncoding::ima_adpcm ? 1 : 3;
        SCOPED_TRACE(sigkit::sample_encoding_name(e));
        const std::vector<double> x = test_support::interleaved_test_signal(4 * 505, channels);
        const MultiSignal s{44100, 0, channels, 4 * 505, const_cast<double*>(x.data())};
        ASSERT_EQ(sigkit::write_wav(&s, dir.file("s.wav").c_str(), e), Status::ok);
        const std::vector<double> whole = read_whole(dir.file("s.wav"));
        const int64_t frames = static_cast<int64_t>(whole.size()) / channels;
        sigkit::WavReader r;
        ASSERT_EQ(r.open(dir.file("s.wav").c_str()), Status::ok);
        for (int64_t at : {int64_t{1234}, int64_t{0}, int64_t{504}, int64_t{505}, int64_t{506}, frames - 1, int64_t{7},
                           frames}) {
            SCOPED_TRACE(at);
            ASSERT_EQ(r.seek(at), Status::ok);
            EXPECT_EQ(r.position(), at);
            std::vector<double> block(static_cast<std::size_t>(100 * channels));
            int64_t got = 0;
            ASSERT_EQ(r.read(block.data(), 100, &got), Status::ok);
            ASSERT_EQ(got, std::min<int64_t>(100, frames - at));
            EXPECT_EQ(std::memcmp(block.data(), whole.data() + at * channels,
                                  static_cast<std::size_t>(got * channels) * sizeof(double)),
                      0);
        }
        EXPECT_EQ(r.seek(-1), Status::invalid_argument);
        EXPECT_EQ(r.seek(frames + 1), Status::invalid_argument);
        r.close();
    }
}

// A last ADPCM block shorter than the others can still hold a whole
// block's frames (stereo IMA in blocks of 61 bytes: 49 frames in the first
// 56). The end then lies where the next block would start, past the data: a
// seek there reads nothing more, never the bytes after the data chunk.
TEST(StreamWav, ASeekToTheEndPastAShortLastBlockReadsNothing) {
    TempDir dir;
    const Bytes ima_fmt = test_support::fmt_contents(0x11, 2, 8000, 4, 61, 2, {49, 0});
    Bytes data(120, 0x17);
    for (std::size_t block : {std::size_t{0}, std::size_t{61}}) {
        for (std::size_t at = block; at < block + 8; ++at) data[at] = 0;  // predictors 0, step index 0
    }
    test_support::write_file(dir.file("ima.wav"),
                             test_support::wave_form({test_support::chunk("fmt ", ima_fmt), test_support::chunk("data", data),
                                                      test_support::chunk("junk", Bytes(64, 0x55))}));
    const std::vector<double> whole = read_whole(dir.file("ima.wav"));
    ASSERT_EQ(whole.size(), 98u * 2);
    sigkit::WavReader r;
    ASSERT_EQ(r.open(dir.file("ima.wav").c_str()), Status::ok);
    ASSERT_EQ(r.info().frame_count, 98);
    std::vector<double> block(2 * 64);
    int64_t got = -1;
    for (int64_t at : {int64_t{98}, int64_t{97}, int64_t{98}}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(r.seek(at), Status::ok);
        ASSERT_EQ(r.read(block.data(), 64, &got), Status::ok);
        ASSERT_EQ(got, 98 - at);
        EXPECT_EQ(std::memcmp(block.data(), whole.data() + at * 2, static_cast<std::size_t>(got) * 2 * sizeof(double)), 0);
    }
}

TEST(StreamWav, ShortFilesAndRefusedCalls) {
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(1000, 2);
    const MultiSignal s{44100, 0, 2, 1000, const_cast<double*>(x.data())};
    ASSERT_EQ(sigkit::write_wav(&s, dir.file("full.wav").c_str(), SampleEncoding::pcm_s16), Status::ok);
    Bytes cut = read_file(dir.file("full.wav"));
    cut.resize(cut.size() - 1001);  // 749 frames and a half
    test_support::write_file(dir.file("cut.wav"), cut);

    // A short file: every complete frame, data_truncated, then the same
    // status with nothing more.
    sigkit::WavReader r;
    ASSERT_EQ(r.open(dir.file("cut.wav").c_str()), Status::ok);
    EXPECT_TRUE(r.info().truncated);
    std::vector<double> block(2000);
    int64_t got = -1;
    EXPECT_EQ(r.read(block.data(), 1000, &got), Status::data_truncated);
    EXPECT_EQ(got, 749);
    EXPECT_EQ(r.read(block.data(), 1000, &got), Status::data_truncated);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(r.read(nullptr, 1, &got), Status::missing_argument);
    EXPECT_EQ(r.read(block.data(), -1, &got), Status::invalid_frame_count);
    EXPECT_EQ(r.read(block.data(), 1, nullptr), Status::missing_argument);
    EXPECT_EQ(r.open(dir.file("full.wav").c_str()), Status::invalid_argument);  // already open
    EXPECT_TRUE(r.is_open());
    r.close();
    EXPECT_FALSE(r);

    // Opening: a null argument, a missing file, not a WAV file, an encoding
    // sigkit cannot decode (opens, refuses to read). A failed open leaves
    // the reader empty.
    EXPECT_EQ(r.open(static_cast<const char*>(nullptr)), Status::missing_argument);
    EXPECT_EQ(r.open(static_cast<std::FILE*>(nullptr)), Status::missing_argument);
    EXPECT_EQ(r.open(dir.file("absent.wav").c_str()), Status::open_failed);
    EXPECT_FALSE(r.is_open());
    test_support::write_file(dir.file("text.wav"), Bytes(100, 'x'));
    EXPECT_EQ(r.open(dir.file("text.wav").c_str()), Status::unexpected_layout);
    EXPECT_FALSE(r.is_open());
    test_support::write_file(
        dir.file("gsm.wav"),
        test_support::wave_form({test_support::chunk("fmt ", test_support::fmt_contents(0x31, 1, 8000, 0, 65, 2, {0x40, 0x01})),
                                 test_support::chunk("data", Bytes(65, 0))}));
    ASSERT_EQ(r.open(dir.file("gsm.wav").c_str()), Status::ok);
    EXPECT_EQ(r.info().encoding, SampleEncoding::unsupported);
    EXPECT_EQ(r.read(block.data(), 1, &got), Status::unsupported_encoding);
    r.close();

    // An empty reader: a zeroed record, position 0, every call refused.
    const sigkit::WavReader empty;
    EXPECT_EQ(empty.info().channel_count, 0);
    EXPECT_EQ(empty.info().frame_count, 0);
    EXPECT_EQ(empty.position(), 0);
    EXPECT_EQ(r.seek(0), Status::invalid_argument);
    EXPECT_EQ(r.read(block.data(), 1, &got), Status::invalid_argument);
    EXPECT_EQ(got, 0);

    // Writers: a format that cannot be written creates no file; a full disk
    // shows by the close at the latest.
    sigkit::WavWriter w;
    EXPECT_EQ(w.open(dir.file("no.wav").c_str(), SampleEncoding::ms_adpcm, 8000, 1), Status::unsupported_encoding);
    EXPECT_EQ(w.open(dir.file("no.wav").c_str(), SampleEncoding::ima_adpcm, 8000, 2), Status::unsupported_encoding);
    EXPECT_EQ(w.open(dir.file("no.wav").c_str(), SampleEncoding::pcm_s16, 0, 1), Status::invalid_signal);
    EXPECT_EQ(w.open(dir.file("no.wav").c_str(), SampleEncoding::pcm_s16, INT32_MAX, 2), Status::too_large);
    EXPECT_FALSE(w.is_open());
    EXPECT_FALSE(std::ifstream(dir.file("no.wav")).good());
    // A frame's bytes (the block align field) stop at 65,535.
    const struct {
        SampleEncoding encoding;
        int32_t channels;
        int32_t frame_bytes;
    } widths[] = {
        {SampleEncoding::pcm_u8, 65535, 65535},  {SampleEncoding::pcm_s16, 32767, 65534},
        {SampleEncoding::pcm_s16, 32768, 65536}, {SampleEncoding::pcm_s24, 21845, 65535},
        {SampleEncoding::pcm_s24, 21846, 65538}, {SampleEncoding::float64, 8191, 65528},
        {SampleEncoding::float64, 8192, 65536},
    };
    for (const auto& c : widths) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels of " + sigkit::sample_encoding_name(c.encoding));
        const std::string wide = dir.file("wide.wav");
        sigkit::WavWriter writer;
        ASSERT_EQ(writer.open(wide.c_str(), c.encoding, 8000, c.channels),
                  c.frame_bytes > 65535 ? Status::too_large : Status::ok);
        if (c.frame_bytes > 65535) {
            EXPECT_FALSE(std::ifstream(wide).good());
            continue;
        }
        ASSERT_EQ(writer.close(), Status::ok);
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, wide.c_str()), Status::ok);
        EXPECT_EQ(info.block_align, c.frame_bytes);
        std::remove(wide.c_str());
    }
    EXPECT_EQ(w.open(dir.file("no/such/dir.wav").c_str(), SampleEncoding::pcm_s16, 8000, 1), Status::open_failed);
    EXPECT_EQ(w.open(static_cast<std::FILE*>(nullptr), SampleEncoding::pcm_s16, 8000, 1), Status::missing_argument);
    EXPECT_EQ(w.open(static_cast<const char*>(nullptr), SampleEncoding::pcm_s16, 8000, 1), Status::missing_argument);
    EXPECT_EQ(w.write(x.data(), 1), Status::invalid_argument);  // empty
    EXPECT_EQ(w.flush(), Status::invalid_argument);
    EXPECT_EQ(w.close(), Status::invalid_argument);
    EXPECT_EQ(w.frames(), 0);
    ASSERT_EQ(w.open("/dev/full", SampleEncoding::pcm_s16, 8000, 2), Status::ok);
    EXPECT_EQ(w.open("/dev/full", SampleEncoding::pcm_s16, 8000, 2), Status::invalid_argument);  // already open
    EXPECT_EQ(w.write(nullptr, 1), Status::missing_argument);
    EXPECT_EQ(w.write(x.data(), -1), Status::invalid_frame_count);
    EXPECT_EQ(w.write(x.data(), 1000), Status::ok);  // still in the buffer
    EXPECT_EQ(w.frames(), 1000);
    EXPECT_EQ(w.flush(), Status::write_failed);
    EXPECT_EQ(w.write(x.data(), 1), Status::write_failed);
    EXPECT_EQ(w.close(), Status::write_failed);
    EXPECT_FALSE(w.is_open());
    EXPECT_EQ(w.close(), Status::invalid_argument);
}

TEST(StreamWav, ObjectsMoveAndTheirDestructorsFinishTheFile) {
    // A writer moved twice and then destroyed without close() leaves the
    // file write_wav writes; a moved reader goes on where it stood.
    TempDir dir;
    const std::vector<double> x = test_support::interleaved_test_signal(1000, 2);
    const MultiSignal s{44100, 0, 2, 1000, const_cast<double*>(x.data())};
    ASSERT_EQ(sigkit::write_wav(&s, dir.file("whole.wav").c_str(), SampleEncoding::float32), Status::ok);
    {
        sigkit::WavWriter first;
        ASSERT_EQ(first.open(dir.file("moved.wav").c_str(), SampleEncoding::float32, 44100, 2), Status::ok);
        ASSERT_EQ(first.write(x.data(), 400), Status::ok);
        sigkit::WavWriter second(std::move(first));
        EXPECT_FALSE(first.is_open());
        ASSERT_EQ(second.write(x.data() + 800, 600), Status::ok);
        sigkit::WavWriter third;
        third = std::move(second);
        EXPECT_EQ(third.frames(), 1000);
    }
    EXPECT_EQ(read_file(dir.file("moved.wav")), read_file(dir.file("whole.wav")));

    const std::vector<double> whole = read_whole(dir.file("whole.wav"));
    sigkit::WavReader first;
    ASSERT_EQ(first.open(dir.file("whole.wav").c_str()), Status::ok);
    std::vector<double> block(2000);
    int64_t got = 0;
    ASSERT_EQ(first.read(block.data(), 300, &got), Status::ok);
    sigkit::WavReader second;
    second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.position(), 300);
    EXPECT_EQ(second.info().frame_count, 1000);
    ASSERT_EQ(second.read(block.data(), 1000, &got), Status::ok);
    ASSERT_EQ(got, 700);
    EXPECT_EQ(std::memcmp(block.data(), whole.data() + 600, 1400 * sizeof(double)), 0);
}

}  // namespace
