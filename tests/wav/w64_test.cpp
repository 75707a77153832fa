// Sony Wave64 through the WAV stack: every encoding the writers write
// round-trips as its WAV file does (the same samples, bytes and "fmt "),
// the writer's exact bytes, the reader's statuses on damaged files, and
// the same file through the audio interface.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigkit/audio/audio.hpp"
#include "sigkit/wav/internal/seam.hpp"
#include "sigkit/wav/wav.hpp"
#include "tests/support/encodings.hpp"
#include "tests/support/files.hpp"
#include "tests/support/pipes.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::Status;
using sigkit::WavContainer;
using sigkit::SampleEncoding;
using test_support::Bytes;

// Writes one signal as a WAV file and as a Wave64 file, compares what the probe, the readers and
// the raw bytes say of both, then feeds the reader Wave64 files built by hand. One helper makes
// either kind from a vector, and two others pick a chunk out of the raw bytes through the list
// that probe_wav fills. W64File builds layouts such as a false size or chunks in another order;
// the form size has to be filled in after the last chunk. Each test has a temporary directory of
// its own, so they depend on no order.
sigkit::WavWriterOptions w64_options() {
    sigkit::WavWriterOptions options;
    options.container = WavContainer::w64;
    return options;
}

// The samples in x are interleaved, so the frame count is the size over the channels: 3033 values
// in three channels are 1011 frames. The record only points into the vector, and the const_cast is
// needed because its pointer is to non-const doubles. Its 16 bits stay the same whatever the
// encoding argument says.
Status write(const std::vector<double>& x, int32_t channels, int32_t rate, SampleEncoding encoding,
             const std::string& path, bool w64) {
    const sigkit::MultiSignal s{rate, 16, channels, static_cast<int64_t>(x.size()) / channels,
                                const_cast<double*>(x.data())};
    return sigkit::internal::write_wav_with_options(&s, path.c_str(), encoding,
                                                    w64 ? w64_options() : sigkit::WavWriterOptions{});
}

// The status is checked with EXPECT, so a mismatch is recorded and the samples are returned all
// the same. A truncated file gives the frames that could be read, and a record with no frames
// gives an empty vector. The samples are copied because the holder ends with this function.
std::vector<double> read_all(const std::string& path, Status expected = Status::ok) {
    sigkit::SignalHolder<sigkit::MultiSignal> s;
    EXPECT_EQ(sigkit::read_wav(s.get(), path.c_str()), expected);
    return std::vector<double>(s->samples, s->samples + s->frame_count * s->channel_count);
}

// Compares bits, not values: 0.0 and -0.0 differ here, and a NaN equals the same NaN. The test for
// empty comes first because data() of an empty vector may be null, which memcmp must not be given.
bool same(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

/// The bytes of a chunk's contents as probe_wav lists it (`index` in its list).
Bytes contents(const Bytes& file, const sigkit::WavInfo& info, int index, std::size_t header) {
    // The listed offset is that of the chunk's header, while the listed size counts the contents
    // alone. So `header` has to be the header length of the container: 8 in WAV (id and 32-bit
    // size), 24 in Wave64 (16-byte GUID and 64-bit size). The index must be one of the list.
    const sigkit::WavChunk& c = info.chunks[index];
    const auto from = file.begin() + c.offset + static_cast<long>(header);
    return Bytes(from, from + c.size);
}

// Gives the first chunk whose four id bytes match, or -1 when there is none. Wave64 chunks are
// found by the same short ids, the first four bytes of their GUIDs.
int find_chunk(const sigkit::WavInfo& info, const char* id) {
    for (int i = 0; i < info.chunk_count; ++i) {
        if (std::memcmp(info.chunks[i].id, id, 4) == 0) return i;
    }
    return -1;
}

TEST(Wave64, EveryEncodingRoundTripsAsItsWavFileDoes) {
    test_support::TempDir dir;
    const std::string wav = dir.file("a.wav"), w64 = dir.file("a.w64");
    for (const SampleEncoding encoding : test_support::writable_encodings) {
        for (const int32_t channels : {1, 2, 3}) {
            // Some pairs cannot be written, such as IMA ADPCM in two channels, and are skipped
            // rather than counted as failures.
            if (!sigkit::wav_encoding_writable(encoding, channels)) continue;
            SCOPED_TRACE(std::string(sigkit::sample_encoding_name(encoding)) + " in " + std::to_string(channels));
            // 1011 is 2 * 505 + 1, one frame more than two whole IMA ADPCM blocks. The frames in
            // the file may thus differ from those written, and the checks below go by the probed
            // frame_count instead of 1011.
            const std::vector<double> x = test_support::interleaved_test_signal(1011, channels);
            ASSERT_EQ(write(x, channels, 44100, encoding, wav, false), Status::ok);
            ASSERT_EQ(write(x, channels, 44100, encoding, w64, true), Status::ok);
            const Bytes wav_bytes = test_support::read_file(wav), w64_bytes = test_support::read_file(w64);

            sigkit::WavInfo a, b;
            ASSERT_EQ(sigkit::probe_wav(&a, wav.c_str()), Status::ok);
            ASSERT_EQ(sigkit::probe_wav(&b, w64.c_str()), Status::ok);
            EXPECT_EQ(b.container, WavContainer::w64);
            EXPECT_EQ(b.encoding, encoding);
            EXPECT_EQ(b.frame_count, a.frame_count);
            EXPECT_EQ(b.block_align, a.block_align);
            // The same "fmt " but for EXTENSIBLE, which Wave64 files do not
            // use (the plain form of the same tag instead), and the same
            // sample bytes.
            EXPECT_EQ(b.format_tag, a.sub_format_tag);
            EXPECT_EQ(b.bits_per_sample, a.bits_per_sample);
            if (a.format_tag != 0xFFFE) {
                EXPECT_EQ(contents(w64_bytes, b, find_chunk(b, "fmt "), 24),
                          contents(wav_bytes, a, find_chunk(a, "fmt "), 8));
            }
            EXPECT_EQ(contents(w64_bytes, b, find_chunk(b, "data"), 24), contents(wav_bytes, a, find_chunk(a, "data"), 8));
            // Either both files have a "fact" chunk or neither does. Only its presence is
            // compared, since the count takes 32 bits in one and 64 in the other.
            EXPECT_EQ(find_chunk(b, "fact") >= 0, find_chunk(a, "fact") >= 0);

            const std::vector<double> from_wav = read_all(wav);
            EXPECT_TRUE(same(read_all(w64), from_wav));

            // Streaming, with a seek into the middle, and the audio interface.
            sigkit::WavReader reader;
            ASSERT_EQ(reader.open(w64.c_str()), Status::ok);
            // With 1011 frames half is 505 and 506 are left to read. Seek and read count frames,
            // while the vectors hold samples, hence the factor of channels: in three channels the
            // tail starts at sample 1515.
            const int64_t half = a.frame_count / 2;
            ASSERT_EQ(reader.seek(half), Status::ok);
            std::vector<double> rest(static_cast<std::size_t>((a.frame_count - half) * channels));
            int64_t got = 0;
            EXPECT_EQ(reader.read(rest.data(), a.frame_count - half, &got), Status::ok);
            EXPECT_EQ(got, a.frame_count - half);
            EXPECT_TRUE(same(rest, std::vector<double>(from_wav.begin() + half * channels, from_wav.end())));

            sigkit::AudioInfo info;
            ASSERT_EQ(sigkit::probe_audio(&info, w64.c_str()), Status::ok);
            EXPECT_EQ(info.format, sigkit::AudioFormat::w64);
            sigkit::SignalHolder<sigkit::MultiSignal> through_audio;
            ASSERT_EQ(sigkit::read_audio(through_audio.get(), w64.c_str()), Status::ok);
            EXPECT_TRUE(same(std::vector<double>(through_audio->samples,
                                                 through_audio->samples + through_audio->frame_count * channels),
                             from_wav));
        }
    }
}

TEST(Wave64, TheWritersBytes) {
    // Three 16-bit mono frames: the form, a 16-byte "fmt " and the data,
    // which end the file (no alignment after the last chunk).
    test_support::TempDir dir;
    const std::string path = dir.file("a.w64");
    // The form takes 16 + 8 + 16 = 40 bytes, "fmt " 24 + 16 = 40 and "data" 24 + 6 = 30, together
    // the 110 of the size field, which counts the whole file with its own header. 0.5 becomes
    // 0x4000 and -0.5 becomes 0xC000, low byte first.
    ASSERT_EQ(write({0.0, 0.5, -0.5}, 1, 8000, SampleEncoding::pcm_s16, path, true), Status::ok);
    const Bytes expected = test_support::bytes_of({
        'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00,  // "riff"
        110, 0, 0, 0, 0, 0, 0, 0,                                                                    // file size
        'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A,  // "wave"
        'f', 'm', 't', ' ', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A,  // "fmt "
        40, 0, 0, 0, 0, 0, 0, 0,                                                                     // 24 + 16
        1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,                                 // PCM, 8000 Hz
        'd', 'a', 't', 'a', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A,  // "data"
        30, 0, 0, 0, 0, 0, 0, 0,                                                                     // 24 + 6
        0, 0, 0, 0x40, 0, 0xC0});
    EXPECT_EQ(test_support::read_file(path), expected);

    // "fact" holds the frame count in 64 bits; an 18-byte "fmt " is
    // followed by 6 zero bytes.
    ASSERT_EQ(write({0.0, 0.5, -0.5}, 1, 8000, SampleEncoding::mulaw, path, true), Status::ok);
    const Bytes mulaw = test_support::read_file(path);
    // The form's 40 bytes, "fmt " of 24 + 18 = 42 padded to 48, "fact" of 24 + 8, then the data
    // header and one byte per frame. That puts the padding at bytes 82 to 87 and "fact" at 88.
    ASSERT_EQ(mulaw.size(), 40u + 48 + 32 + 24 + 3);
    EXPECT_EQ(Bytes(mulaw.begin() + 40 + 24 + 18, mulaw.begin() + 88), Bytes(6, 0));
    EXPECT_EQ(std::memcmp(mulaw.data() + 88, "fact", 4), 0);
    // The size field of "fact" starts after its 16-byte GUID, at 104: 32 for the header and an
    // 8-byte count, then the 3 frames.
    EXPECT_EQ(Bytes(mulaw.begin() + 88 + 16, mulaw.begin() + 120),
              test_support::bytes_of({32, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
}

/// A Wave64 file built chunk by chunk.
struct W64File {
    Bytes bytes;
    // Lays down the 40 bytes that come before the first chunk. The form size stands at offset 16
    // and stays at 0 unless it is given here or sized() fills it in.
    explicit W64File(uint64_t form_size = 0) {
        append_guid("riff");
        put64(form_size);
        append_guid("wave");
    }
    void append_guid(const char* id) {
        static const unsigned char riff_tail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0, 0};
        static const unsigned char tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
        bytes.insert(bytes.end(), id, id + 4);
        // "riff" has a GUID tail of its own; the other ids used here share one. Only the four id
        // characters are copied, without the terminating zero.
        const unsigned char* t = std::strcmp(id, "riff") == 0 ? riff_tail : tail;
        bytes.insert(bytes.end(), t, t + 12);
    }
    void put64(uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    /// A chunk whose size field is `size_field` (24 + the contents by default), aligned after.
    W64File& chunk(const char* id, const Bytes& contents, uint64_t size_field = 0) {
        append_guid(id);
        // A size_field of 0 stands for the true size, so this builder cannot write a size of 0.
        // The size leaves out the padding: 12 bytes of contents give 36, followed by 4 zero bytes
        // that bring the file to a multiple of 8.
        put64(size_field != 0 ? size_field : 24 + contents.size());
        bytes.insert(bytes.end(), contents.begin(), contents.end());
        while (bytes.size() % 8 != 0) bytes.push_back(0);
        return *this;
    }
    W64File& sized() {
        // Overwrites the form size with the present length, so it belongs after the last chunk; a
        // chunk added later would not be counted.
        for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<unsigned char>(uint64_t{bytes.size()} >> (8 * i));
        return *this;
    }
};

/// 16-bit stereo at 8000 Hz.
const Bytes stereo16 = test_support::bytes_of({1, 0, 2, 0, 0x40, 0x1F, 0, 0, 0, 0x7D, 0, 0, 4, 0, 16, 0});
/// Frames 1, 2, 3 of 16-bit stereo: (1, -1), (2, -2), (3, -3).
const Bytes three_frames = test_support::bytes_of({1, 0, 0xFF, 0xFF, 2, 0, 0xFE, 0xFF, 3, 0, 0xFD, 0xFF});

/// The file without the 4 bytes that align the 12 bytes of three_frames at its end.
Bytes unaligned(Bytes file) {
    // Holds only for a file that ends in three_frames, where 24 + 12 = 36 bytes were padded to 40.
    // The size fields stay as they were.
    file.resize(file.size() - 4);
    return file;
}

TEST(Wave64, WhatTheReaderMakesOfEachLayout) {
    test_support::TempDir dir;
    const std::string path = dir.file("in.w64");
    const Bytes unknown_id = test_support::bytes_of({'l', 'e', 'v', 'l'});
    struct Case {
        const char* what;
        Bytes file;
        Status status;
        int64_t frames;
        bool length_unknown;
    };
    Bytes whole = W64File().chunk("fmt ", stereo16).chunk("data", three_frames).sized().bytes;
    Bytes cut = whole;
    // The whole file has 120 bytes and its samples start at 104. Taking off 7 leaves 113, so 9
    // sample bytes: two frames of 4 and one byte of the third.
    cut.resize(cut.size() - 4 - 3);  // the pad, then into the last frame
    Bytes wrong_wave = whole;
    // Byte 24 is the first of the "wave" GUID, after the 16 of "riff" and the 8 of the size.
    wrong_wave[24] = 'W';
    const Bytes zero_channels = test_support::bytes_of({1, 0, 0, 0, 0x40, 0x1F, 0, 0, 0, 0x7D, 0, 0, 4, 0, 16, 0});
    // A size of UINT64_MAX marks a length that was not known, so the data run to the end of the
    // file with status ok. Any other size past the end, such as 2^62, declares data that are not
    // there, and reading reports truncation although the same 3 frames come out.
    const Case cases[] = {
        {"whole", whole, Status::ok, 3, false},
        {"no alignment after the last chunk", unaligned(whole), Status::ok, 3, false},
        {"cut inside the last frame", cut, Status::data_truncated, 2, false},
        {"a form header cut short", Bytes(whole.begin(), whole.begin() + 30), Status::header_truncated, 0, false},
        {"no \"wave\" GUID", wrong_wave, Status::unexpected_layout, 0, false},
        {"ends after \"fmt \"", W64File(200).chunk("fmt ", stereo16).bytes, Status::header_truncated, 0, false},
        {"no data in the whole form", W64File().chunk("fmt ", stereo16).sized().bytes, Status::unexpected_layout, 0,
         false},
        {"a chunk size below its header", W64File().chunk("fmt ", stereo16).chunk("junk", {}, 8).bytes,
         Status::unexpected_layout, 0, false},
        {"data first, an unknown chunk, \"fmt \" last",
         W64File().chunk("data", three_frames).chunk("levl", unknown_id).chunk("fmt ", stereo16).bytes, Status::ok,
         3, false},
        {"the size left by a writer that could not go back",
         unaligned(W64File(UINT64_MAX).chunk("fmt ", stereo16).chunk("data", three_frames, UINT64_MAX).bytes),
         Status::ok, 3, true},
        {"a data size far past the end",
         unaligned(W64File().chunk("fmt ", stereo16).chunk("data", three_frames, 1ull << 62).bytes),
         Status::data_truncated, 3, false},
        {"no channels", W64File().chunk("fmt ", zero_channels).chunk("data", three_frames).bytes,
         Status::invalid_header, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::write_file(path, c.file);
        sigkit::WavInfo info;
        const Status probed = sigkit::probe_wav(&info, path.c_str());
        // The probe reports ok for a file with missing samples and counts the frames present; only
        // reading them gives data_truncated. The other statuses come from the header and are the
        // same for both.
        EXPECT_EQ(probed, c.status == Status::data_truncated ? Status::ok : c.status);
        if (probed == Status::ok) {
            EXPECT_EQ(info.frame_count, c.frames);
            EXPECT_EQ(info.length_unknown, c.length_unknown);
        }
        const std::vector<double> x = read_all(path, c.status);
        ASSERT_EQ(x.size(), static_cast<std::size_t>(2 * c.frames));
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Frame k holds (k, -k). For i = 3, the right sample of the second frame, the sign is
            // -1 and 3 / 2 + 1 is 2, so -2 is expected. Scaling by 32768 is exact in a double,
            // which allows the plain comparison.
            EXPECT_EQ(x[i] * 32768, (i % 2 == 0 ? 1 : -1) * static_cast<double>(i / 2 + 1)) << i;
        }
    }
    // A pipe reads the same frames as the file.
    const test_support::FilledPipe pipe(
        unaligned(W64File(UINT64_MAX).chunk("fmt ", stereo16).chunk("data", three_frames, UINT64_MAX).bytes));
    sigkit::WavReader piped;
    ASSERT_EQ(piped.open(pipe.read_end()), Status::ok);
    EXPECT_EQ(piped.info().container, WavContainer::w64);
    std::vector<double> got(8);
    int64_t frames = 0;
    // Four frames are asked for and three come back with status ok: as the length is unknown, the
    // end of the pipe is the end of the data and not a truncation.
    EXPECT_EQ(piped.read(got.data(), 4, &frames), Status::ok);
    EXPECT_EQ(frames, 3);
}

TEST(Wave64, TheClassicReadersAndOtherFormsOfTheWriterRefuse) {
    test_support::TempDir dir;
    const std::string path = dir.file("a.w64");
    ASSERT_EQ(write({0.25}, 1, 8000, SampleEncoding::pcm_s16, path, true), Status::ok);
    sigkit::SignalHolder<sigkit::MonoSignal> mono;
    EXPECT_EQ(sigkit::read_pcm16_mono(mono.get(), path.c_str()), Status::unexpected_layout);
    sigkit::WavWriterOptions options;
    // RF64 cannot be asked for through the container option, and open refuses it. The access call
    // then shows that the refusal came before a file was created.
    options.container = WavContainer::rf64;
    sigkit::WavWriter writer;
    EXPECT_EQ(writer.open(dir.file("b.wav").c_str(), SampleEncoding::pcm_s16, 8000, 1, options), Status::invalid_argument);
    EXPECT_NE(access(dir.file("b.wav").c_str(), F_OK), 0);
}

}  // namespace
