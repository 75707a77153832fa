// Each subcommand on real files: its output is what the library's own
// routines make of the same input (the bytes of write_wav, the doubles of
// the whole-signal filter and resampler), and libsndfile reads it to those
// values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "sigkit/wav/internal/seam.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/encodings.hpp"
#include "tests/support/files.hpp"
#include "tests/support/signals.hpp"

namespace {

using namespace command_test;
using sigkit::SampleEncoding;
using test_support::read_file;
using test_support::TempDir;

using test_support::writable_encodings;

TEST(CommandConvert, EveryEncodingGivesWriteWavsBytesAndLibsndfileReadsThem) {
    NEEDS_SNDFILE();
    TempDir dir;
    // Every quantiser's edge cases (NaNs, infinities, values past full
    // scale), over more than one block of frames.
    const std::vector<double> stereo = test_support::interleaved_test_signal(70000, 2);
    // IMA ADPCM is tried with this one-channel copy, while the other encodings take the stereo
    // file. Both hold 70000 frames as float64, so the edge values reach the command unrounded.
    const std::vector<double> mono = test_support::interleaved_test_signal(70000, 1);
    write_signal(dir.file("stereo.wav"), stereo, 2, 44100, SampleEncoding::float64);
    write_signal(dir.file("mono.wav"), mono, 1, 44100, SampleEncoding::float64);
    for (SampleEncoding e : writable_encodings) {
        SCOPED_TRACE(sigkit::sample_encoding_name(e));
        const bool ima = e == SampleEncoding::ima_adpcm;
        const std::string in = dir.file(ima ? "mono.wav" : "stereo.wav");
        // Each encoding gets an output name of its own, so no run meets a file left by an earlier
        // one and --overwrite is not passed, unlike in the tests below that reuse out.wav.
        const std::string out = dir.file(std::string("out_") + sigkit::sample_encoding_name(e) + ".wav");
        // Quiet: the values past full scale would be warned of.
        ASSERT_TRUE(succeeded(run_sigkit({"convert", in, out, "--encoding", sigkit::sample_encoding_name(e), "-q"})));
        // Float input to linear PCM is dithered by default.
        const bool linear = e == SampleEncoding::pcm_u8 || e == SampleEncoding::pcm_s16 || e == SampleEncoding::pcm_s24 ||
                            e == SampleEncoding::pcm_s32;
        // The comparison covers the whole file, header included. For the dithered encodings it
        // holds only while the command and write_wav_bytes add the same dither values in the same
        // order, so a change to seeding or to the order of draws on one side shows up here.
        EXPECT_EQ(read_file(out), write_wav_bytes(ima ? mono : stereo, ima ? 1 : 2, 44100, e,
                                                  linear ? sigkit::Dither::tpdf : sigkit::Dither::none));
        // The expected values come from the library's own reading of the output, not from the
        // input: lossy encodings change the samples, and what is checked here is that two readers
        // agree on the file.
        EXPECT_TRUE(sndfile_reads_as(out, read_signal(out)));
    }
}

TEST(CommandConvert, WithoutAnEncodingKeepsTheInputsOrTakes16BitsForMsAdpcm) {
    NEEDS_SNDFILE();
    TempDir dir;
    const std::vector<double> x = test_tones(3000, 2, 22050);
    write_signal(dir.file("s24.wav"), x, 2, 22050, SampleEncoding::pcm_s24);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("s24.wav"), dir.file("s24_out.wav")})));
    // Equal bytes show more than a kept encoding: the 24-bit codes survive decoding and encoding
    // again, and the header is laid out the same way.
    EXPECT_EQ(read_file(dir.file("s24_out.wav")), read_file(dir.file("s24.wav")));

    // MS ADPCM, written by libsndfile: read, and written as 16-bit PCM.
    std::vector<short> codes;
    // The scale leaves headroom in a 16-bit code: 32767 / 20000 is about 1.638, so a tone value up
    // to that size still fits a short after rounding.
    for (double v : x) codes.push_back(static_cast<short>(std::lround(v * 20000)));
    sndfile_write_ms_adpcm(dir.file("ms.wav"), codes, 2, 22050);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("ms.wav"), dir.file("ms_out.wav")})));
    // ADPCM is lossy, so x no longer describes the file. The expected output is built from what
    // the library decodes from it, which separates the conversion from the coding loss.
    const Decoded adpcm = read_signal(dir.file("ms.wav"));
    EXPECT_EQ(read_file(dir.file("ms_out.wav")), write_wav_bytes(adpcm.samples, 2, 22050, SampleEncoding::pcm_s16));
    EXPECT_TRUE(sndfile_reads_as(dir.file("ms_out.wav"), adpcm));
}

enum class Window { hann, kaiser };

// One filter run told twice: args is what the command line gets, and the other fields are what
// expected_coefficients needs to design the same filter. Nothing ties the two together, so an edit
// to one must be made in the other, defaults included: a case without --window or --attenuation
// has to spell out Kaiser and 80.
struct FilterCase {
    std::vector<std::string> args;  // after IN OUT
    const char* kind;
    // Lowpass and highpass use low alone as their cutoff and leave high at 0; the two band kinds
    // use both as edges.
    double low, high;               // Hz
    Window window;
    int32_t order;                  // -1: from the transition band
    double transition_hz;           // used when order is -1
    // Read for the Kaiser window only, so the Hann cases put 0 here.
    double attenuation;
};

// The documented rule: --order, or the transition band through Kaiser's
// estimate (or 3.1 / width for Hann), rounded up to even.
std::vector<double> expected_coefficients(const FilterCase& c, int32_t rate) {
    int32_t order = c.order;
    // The width is a fraction of the sample rate: 1000 Hz at 44100 Hz is about 0.0227. Cases with
    // a fixed order leave the band at 0, which does no harm because the width is used only when
    // the order is negative; a case with order -1 must give a band above 0, or the Hann rule
    // divides by zero.
    const double width = c.transition_hz / rate;
    if (order < 0) {
        // For the Hann case with a 2000 Hz band, 3.1 / (2000 / 44100) is 68.355, which rounds up
        // to 69, and the next step makes it 70.
        order = c.window == Window::kaiser ? sigkit::kaiser_order(width, c.attenuation)
                                           : static_cast<int32_t>(std::ceil(3.1 / width));
        // An even order makes the delay, half the order, a whole number of frames. filter_whole
        // relies on this when it shifts the output back.
        order += order % 2;
    }
    // A filter of order J has J + 1 coefficients. The size of h is taken from window, so window
    // has to stay first in this declaration.
    std::vector<double> window(static_cast<std::size_t>(order + 1)), h(window.size());
    if (c.window == Window::kaiser) {
        sigkit::kaiser_window(order + 1, sigkit::kaiser_beta(c.attenuation), window.data());
    } else {
        sigkit::hann_window(order + 1, window.data());
    }
    // Made a std::string so that the comparisons below look at the text and not at pointers. A
    // kind that matches none of the four would leave h all zeros.
    const std::string kind = c.kind;
    // The design routines take frequencies as fractions of the sample rate, so 3000 Hz at 44100 Hz
    // goes in as about 0.068.
    if (kind == "lowpass") sigkit::design_lowpass(c.low / rate, order, h.data(), window.data());
    if (kind == "highpass") sigkit::design_highpass(c.low / rate, order, h.data(), window.data());
    if (kind == "bandpass") sigkit::design_bandpass(c.low / rate, c.high / rate, order, h.data(), window.data());
    if (kind == "bandstop") sigkit::design_bandstop(c.low / rate, c.high / rate, order, h.data(), window.data());
    return h;
}

// The whole-signal filter with the delay taken out: fir_filter on each
// channel followed by J/2 zeros, the first J/2 outputs dropped.
std::vector<double> filter_whole(const std::vector<double>& x, int32_t channels, const std::vector<double>& h) {
    const auto order = static_cast<int32_t>(h.size() - 1);
    // The delay in frames. It serves both as the number of zeros added after the input and as the
    // number of outputs skipped at the start, and the two must match for the result to keep the
    // input's length.
    const int32_t half = order / 2;
    const auto frames = static_cast<int32_t>(x.size() / static_cast<std::size_t>(channels));
    std::vector<double> out(x.size());
    for (int32_t c = 0; c < channels; ++c) {
        // The added zeros let the filter run on past the last input frame. With order 2 and 3
        // frames, in holds 4 values; y[0] is dropped and y[1] to y[3] become the 3 output frames.
        std::vector<double> in(static_cast<std::size_t>(frames + half), 0.0), y(in.size(), 0.0);
        // Takes one channel out of the interleaved samples: frame f of channel c sits at f *
        // channels + c. The tail beyond frames keeps its zeros.
        for (int32_t f = 0; f < frames; ++f) in[f] = x[static_cast<std::size_t>(f * channels + c)];
        sigkit::fir_filter(in.data(), frames + half, h.data(), order, y.data());
        for (int32_t f = 0; f < frames; ++f) out[static_cast<std::size_t>(f * channels + c)] = y[f + half];
    }
    return out;
}

TEST(CommandFilter, GivesTheWholeSignalFiltersDoublesWithTheDelayTakenOut) {
    NEEDS_SNDFILE();
    TempDir dir;
    const int32_t rate = 44100;
    // Stereo, longer than two blocks, so the stream's history crosses them.
    const std::vector<double> x = test_tones(70000, 2, rate);
    write_signal(dir.file("in.wav"), x, 2, rate, SampleEncoding::float64);
    const FilterCase cases[] = {
        {{"lowpass", "3000", "--order", "100", "--window", "hann"}, "lowpass", 3000, 0, Window::hann, 100, 0, 0},
        {{"highpass", "5000", "--order", "64"}, "highpass", 5000, 0, Window::kaiser, 64, 0, 80},
        {{"bandpass", "2000", "6000", "--transition", "1000", "--attenuation", "60"},
         "bandpass", 2000, 6000, Window::kaiser, -1, 1000, 60},
        // The default band: a quarter of min(2000, 4000, 22050 - 6000).
        {{"bandstop", "2000", "6000"}, "bandstop", 2000, 6000, Window::kaiser, -1, 500, 80},
        {{"lowpass", "10000", "--transition", "2000", "--window", "hann"},
         "lowpass", 10000, 0, Window::hann, -1, 2000, 0},
        // The shortest filter of each kind: a delay of one frame.
        {{"lowpass", "3000", "--order", "2"}, "lowpass", 3000, 0, Window::kaiser, 2, 0, 80},
        {{"highpass", "3000", "--order", "2", "--window", "hann"}, "highpass", 3000, 0, Window::hann, 2, 0, 0},
        {{"bandpass", "2000", "6000", "--order", "2"}, "bandpass", 2000, 6000, Window::kaiser, 2, 0, 80},
        {{"bandstop", "2000", "6000", "--order", "2", "--attenuation", "20"},
         "bandstop", 2000, 6000, Window::kaiser, 2, 0, 20},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // All the runs write to the same out.wav, hence --overwrite. Float64 output stores the
        // filter's doubles without rounding, which is what allows an exact comparison with
        // filter_whole.
        std::vector<std::string> args = {"filter", dir.file("in.wav"), dir.file("out.wav"), "--overwrite",
                                         "--encoding", "float64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(succeeded(run_sigkit(args)));
        const Decoded out = read_signal(dir.file("out.wav"));
        EXPECT_EQ(out.rate, rate);
        const std::vector<double> expected = filter_whole(x, 2, expected_coefficients(c, rate));
        // An assertion that stops the test, because the check of the last frame below indexes from
        // x.size() and would read outside a shorter output.
        ASSERT_EQ(out.samples.size(), x.size());
        EXPECT_TRUE(same_doubles(out.samples, expected));
        // The last frame, where the zeros after the input carry the filter out.
        EXPECT_EQ(std::memcmp(&out.samples[x.size() - 2], &expected[x.size() - 2], 2 * sizeof(double)), 0);
        EXPECT_TRUE(sndfile_reads_as(dir.file("out.wav"), out));
    }

    // Inputs of a few frames about the delay: the filter step yields no
    // frame, or exactly one, from the input, and the rest at the end.
    const FilterCase shortest = cases[5];  // order 2: a delay of 1
    // Both filters are picked by their position in cases, so inserting or reordering entries there
    // changes which filters the short inputs meet.
    const FilterCase hann100 = cases[0];   // order 100: a delay of 50
    // With the delay taken out, n input frames can yield n minus the delay before the end is
    // known. For a delay of 1, inputs of 1, 2 and 3 frames give 0, 1 and 2; for a delay of 50,
    // inputs of 50 and 51 give 0 and 1. The remaining frames come from the zeros at the end.
    const struct {
        const FilterCase* filter;
        int32_t frames;
    } short_inputs[] = {{&shortest, 1}, {&shortest, 2}, {&shortest, 3}, {&hann100, 50}, {&hann100, 51}};
    for (const auto& c : short_inputs) {
        SCOPED_TRACE(c.filter->args[0] + " order " + std::to_string(c.filter->order) + ", " +
                     std::to_string(c.frames) + " frames");
        // The samples are interleaved stereo, so a prefix of c.frames frames is twice that many
        // values.
        const std::vector<double> few(x.begin(), x.begin() + 2 * c.frames);
        write_signal(dir.file("few.wav"), few, 2, rate, SampleEncoding::float64);
        std::vector<std::string> args = {"filter", dir.file("few.wav"), dir.file("out.wav"), "--overwrite",
                                         "--encoding", "float64"};
        args.insert(args.end(), c.filter->args.begin(), c.filter->args.end());
        ASSERT_TRUE(succeeded(run_sigkit(args)));
        EXPECT_TRUE(same_doubles(read_signal(dir.file("out.wav")).samples,
                                 filter_whole(few, 2, expected_coefficients(*c.filter, rate))));
    }
}

TEST(CommandResample, GivesTheWholeSignalResamplersDoubles) {
    NEEDS_SNDFILE();
    TempDir dir;
    struct Case {
        int32_t from, to;
        // When null, --quality is left off the command line, and expected then states which
        // quality the default has to be.
        const char* quality;  // null: the default, high
        sigkit::ResampleQuality expected;
    };
    const Case cases[] = {{44100, 48000, nullptr, sigkit::ResampleQuality::high},
                          {48000, 8000, "quick", sigkit::ResampleQuality::quick},
                          {8000, 44100, "medium", sigkit::ResampleQuality::medium},
                          {22050, 44100, "very_high", sigkit::ResampleQuality::very_high},
                          // The lowest rate there is: 70000 frames at 8 kHz give 9.
                          {8000, 1, "quick", sigkit::ResampleQuality::quick}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        // The tones are made anew for each input rate, since the rate is one of their parameters.
        const std::vector<double> x = test_tones(70000, 2, c.from);
        write_signal(dir.file("in.wav"), x, 2, c.from, SampleEncoding::float64);
        std::vector<std::string> args = {"resample", dir.file("in.wav"), dir.file("out.wav"), "--overwrite",
                                         "--rate", std::to_string(c.to), "-e", "float64"};
        if (c.quality) args.insert(args.end(), {"--quality", c.quality});
        ASSERT_TRUE(succeeded(run_sigkit(args)));

        // The signal points straight into x and copies nothing, so x must outlive it. The cast is
        // needed because x is const and the samples field is a pointer to non-const doubles.
        const sigkit::MultiSignal in{c.from, 64, 2, 70000, const_cast<double*>(x.data())};
        sigkit::SignalHolder<sigkit::MultiSignal> whole;
        ASSERT_EQ(sigkit::resample(&in, c.to, c.expected, whole.get()), sigkit::Status::ok);
        const Decoded out = read_signal(dir.file("out.wav"));
        EXPECT_EQ(out.rate, c.to);
        // The reference holds frame_count frames of two interleaved channels. Its length comes
        // from the library's resampler, so the test needs no rounding rule of its own for the
        // number of output frames.
        EXPECT_TRUE(same_doubles(out.samples,
                                 std::vector<double>(whole->samples, whole->samples + whole->frame_count * 2)));
        EXPECT_TRUE(sndfile_reads_as(dir.file("out.wav"), out));
    }
}

// The test-only threshold moves the RF64 switch down to a small file: the
// output is then byte for byte what write_wav writes past the switch.
TEST(CommandRf64, PastTheTestThresholdTheOutputIsRf64AsWriteWavWritesIt) {
    NEEDS_SNDFILE();
    TempDir dir;
    // 3000 frames of 2 channels at 2 bytes a sample make 12000 bytes of audio. The thresholds
    // below sit on either side of the switch: 12000 is past 11999, giving RF64, but not past
    // 12000, which stays RIFF.
    const std::vector<double> x = test_tones(3000, 2, 44100);
    write_signal(dir.file("in.wav"), x, 2, 44100, SampleEncoding::pcm_s16);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), dir.file("rf64.wav"), "--test-rf64-threshold",
                                  "11999"})));
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), dir.file("riff.wav"), "--test-rf64-threshold",
                                  "12000"})));
    const sigkit::MultiSignal s{44100, 0, 2, 3000, const_cast<double*>(x.data())};
    // This file is made from the doubles in x, while the command starts from the 16-bit in.wav.
    // Their bytes can match only if reading those codes and writing them again leaves each one
    // unchanged.
    ASSERT_EQ(sigkit::internal::write_wav_with_options(&s, dir.file("expected.wav").c_str(), SampleEncoding::pcm_s16,
                                                       sigkit::WavWriterOptions{11999}),
              sigkit::Status::ok);
    const std::vector<unsigned char> expected = read_file(dir.file("expected.wav"));
    const std::vector<unsigned char> rf64 = read_file(dir.file("rf64.wav"));
    EXPECT_EQ(std::string(rf64.begin(), rf64.begin() + 4), "RF64");
    EXPECT_EQ(rf64, expected);
    // At a threshold equal to the data size the output matches the ordinary input file byte for
    // byte, so the option by itself leaves no trace in the file.
    EXPECT_EQ(read_file(dir.file("riff.wav")), read_file(dir.file("in.wav")));
    EXPECT_TRUE(sndfile_reads_as(dir.file("rf64.wav"), read_signal(dir.file("in.wav"))));
}

TEST(CommandInfo, TellsTheHeaderInText) {
    TempDir dir;
    write_signal(dir.file("three.wav"), test_tones(1000, 3, 8000), 3, 8000, SampleEncoding::float32);
    // A 256-byte mono IMA block has a 4-byte header that carries one sample, and 252 bytes with
    // two samples each, which makes 505 frames. Asking for 505 * 2 fills exactly two blocks, so no
    // padding frames blur the expected count of 1010.
    write_signal(dir.file("mono.wav"), test_tones(505 * 2, 1, 8000), 1, 8000, SampleEncoding::ima_adpcm);
    const ProcessResult r = run_sigkit({"info", dir.file("three.wav"), dir.file("mono.wav")});
    ASSERT_TRUE(succeeded(r));
    // The offsets follow from the chunk sizes, each chunk having an 8-byte header: 12 + 8 + 28 =
    // 48, 48 + 8 + 40 = 96, 96 + 8 + 4 = 108, and the samples start at 116. The mono file's
    // shorter fmt chunk of 20 bytes moves its data to 96. A change to the writer's header layout
    // changes this text too.
    EXPECT_EQ(r.out, dir.file("three.wav") + "\n"
                     "  container    RIFF\n"
                     "  encoding     float32 (format tag 0xFFFE, sub-format 0x0003)\n"
                     "  channels     3\n"
                     "  sample rate  8000 Hz\n"
                     "  bits         32, block align 12\n"
                     "  frames       1000 (0.125 s)\n"
                     "  data         12000 bytes at offset 116\n"
                     "  chunks       4: JUNK at 12 (28 bytes), fmt  at 48 (40 bytes), fact at 96 (4 bytes), "
                     "data at 108 (12000 bytes)\n"
                     "\n" +
                     dir.file("mono.wav") + "\n"
                     "  container    RIFF\n"
                     "  encoding     ima_adpcm (format tag 0x0011)\n"
                     "  channels     1\n"
                     "  sample rate  8000 Hz\n"
                     "  bits         4, block align 256, 505 frames a block\n"
                     "  frames       1010 (0.126 s)\n"
                     "  data         512 bytes at offset 96\n"
                     "  chunks       4: JUNK at 12 (28 bytes), fmt  at 48 (20 bytes), fact at 76 (4 bytes), "
                     "data at 88 (512 bytes)\n");
}

TEST(CommandInfo, JsonLinesWithLevelsPerChannelAndAnErrorObjectForAFileItCannotRead) {
    TempDir dir;
    std::vector<double> x = test_tones(5000, 2, 48000);
    // In interleaved stereo, index 7 is frame 3 of the second channel, which is why only channel 1
    // is expected to count a NaN below.
    x[7] = std::nan("");  // a NaN is counted, not measured
    write_signal(dir.file("a.wav"), x, 2, 48000, SampleEncoding::float32);
    // One good and one missing file in the same run: the failure sets the exit code to 1, yet the
    // good file is still reported in full.
    const ProcessResult r = run_sigkit({"info", "--json", "--stats", dir.file("a.wav"), dir.file("missing.wav")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "sigkit info: " + dir.file("missing.wav") +
                         ": cannot read it: the file could not be opened (No such file or directory)\n");
    std::vector<nlohmann::json> lines;
    std::istringstream out(r.out);
    // Each line has to be a complete JSON document by itself. A line that is not makes parse
    // throw, which fails the test.
    for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 2u);

    const nlohmann::json& a = lines[0];
    sigkit::WavInfo info;
    // The offsets and chunk count are taken from the library's own probe of the file, so this test
    // does not repeat the header layout in numbers.
    ASSERT_EQ(sigkit::probe_wav(&info, dir.file("a.wav").c_str()), sigkit::Status::ok);
    EXPECT_EQ(a["path"], dir.file("a.wav"));
    EXPECT_EQ(a["encoding"], "float32");
    EXPECT_EQ(a["channels"], 2);
    EXPECT_EQ(a["sample_rate"], 48000);
    EXPECT_EQ(a["frames"], 5000);
    EXPECT_EQ(a["data_offset"], info.data_offset);
    EXPECT_EQ(a["chunk_count"], info.chunk_count);
    EXPECT_EQ(a["chunks"][3]["id"], "data");
    // Levels are measured on the samples read back, not on x, because storing them as float32 has
    // rounded them.
    const Decoded decoded = read_signal(dir.file("a.wav"));
    std::vector<sigkit::ChannelLevels> levels(2);
    sigkit::levels_reset(levels.data(), 2);
    sigkit::levels_add(levels.data(), 2, decoded.samples.data(), 5000);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const nlohmann::json& channel = a["stats"]["channels"][c];
        // Peak and RMS are compared exactly, so the JSON has to print enough digits for each
        // double to be read back unchanged.
        EXPECT_EQ(channel["peak"].get<double>(), levels[c].peak);
        EXPECT_EQ(channel["rms"].get<double>(), sigkit::levels_rms(&levels[c]));
        EXPECT_EQ(channel["nan_count"], c == 1 ? 1 : 0);
    }
    // The unreadable file keeps its place in the output as an object with its path and an error,
    // so a caller can match results to arguments by order.
    EXPECT_EQ(lines[1]["path"], dir.file("missing.wav"));
    EXPECT_NE(lines[1]["error"].get<std::string>().find("could not be opened"), std::string::npos);
}

}  // namespace

// JSON text is Unicode: a name that is not UTF-8 keeps its place in "path"
// (U+FFFD for the bad bytes) and comes byte for byte, as hex, in
// "path_bytes", which names that are UTF-8 do not have.
TEST(CommandInfo, JsonGivesBackTheBytesOfANameThatIsNotUtf8) {
    TempDir dir;
    // The literal is split before b because a hex escape takes in every hex digit that follows it,
    // and b is one.
    const std::string bad = "a\xff\xe2\x82" "b.wav";  // a lone byte and a cut sequence
    const std::string good = "\xc3\xa9t\xc3\xa9.wav";  // été.wav
    // This name is never written to disk, so it tests the error object for a name that is not
    // UTF-8.
    const std::string missing = "m\x80.wav";
    for (const std::string& name : {bad, good}) {
        write_signal(dir.file(name), test_tones(10, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
    }
    const ProcessResult r = run_sigkit({"info", "--json", dir.file(bad), dir.file(good), dir.file(missing)});
    EXPECT_EQ(r.exit_code, 1);
    std::vector<nlohmann::json> lines;
    std::istringstream out(r.out);
    // The parser throws on text that is not valid UTF-8, so a raw byte of a file name leaking into
    // the output would fail here.
    for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));  // strict
    ASSERT_EQ(lines.size(), 3u);
    // Turns pairs of hex digits back into bytes, so "c3a9" gives the two bytes C3 and A9. An odd
    // length or a digit outside 0-9 and a-f, capitals included, gives an empty string, which can
    // equal none of the paths compared below.
    auto from_hex = [](const std::string& hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        return hex.size() % 2 == 0 && hex.find_first_not_of("0123456789abcdef") == std::string::npos ? bytes : "";
    };
    EXPECT_EQ(from_hex(lines[0]["path_bytes"].get<std::string>()), dir.file(bad));
    // Three bad bytes give two replacement characters: one for the lone FF, and one for E2 82
    // together, the start of a three-byte sequence that was cut short.
    EXPECT_EQ(lines[0]["path"], dir.file("a\xef\xbf\xbd\xef\xbf\xbd" "b.wav"));
    EXPECT_EQ(lines[0]["frames"], 10);
    EXPECT_EQ(lines[1]["path"], dir.file(good));
    EXPECT_FALSE(lines[1].contains("path_bytes"));
    // Error objects follow the same naming rule as reports, so a caller can recover the exact name
    // of a file that could not be read.
    EXPECT_EQ(from_hex(lines[2]["path_bytes"].get<std::string>()), dir.file(missing));
    EXPECT_TRUE(lines[2].contains("error"));
}
