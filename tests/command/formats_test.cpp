// The command on formats other than WAV: inputs of any format sigkit reads
// (told from their content), outputs in the format --format or the output's
// extension names, and the refusals, before any work, of outputs and
// encodings a format cannot take.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/files.hpp"
#include "tests/support/signals.hpp"

namespace {

using namespace command_test;
using sigkit::AudioFormat;
using sigkit::SampleEncoding;
using test_support::TempDir;

#define NEEDS_FLAC()                                                  \
    if (!sigkit::audio_format_writable(AudioFormat::flac)) {          \
        GTEST_SKIP() << "this build has no FLAC support (libflac-dev)"; \
    }

/// Every frame of any file the library reads; a test failure unless whole.
std::vector<double> read_any(const std::string& path, AudioFormat expected_format, int32_t* rate = nullptr) {
    sigkit::AudioInfo info;
    EXPECT_EQ(sigkit::probe_audio(&info, path.c_str()), sigkit::Status::ok) << path;
    EXPECT_EQ(info.format, expected_format) << path;
    sigkit::SignalHolder<sigkit::MultiSignal> signal;
    EXPECT_EQ(sigkit::read_audio(signal.get(), path.c_str()), sigkit::Status::ok) << path;
    if (rate != nullptr) *rate = signal->sample_rate;
    return std::vector<double>(signal->samples, signal->samples + signal->frame_count * signal->channel_count);
}

void write_any(const std::string& path, const std::vector<double>& x, int32_t channels, int32_t rate,
               AudioFormat format, SampleEncoding encoding, sigkit::Dither dither = sigkit::Dither::none) {
    const sigkit::MultiSignal signal{rate, 0, channels, static_cast<int64_t>(x.size() / channels),
                                     const_cast<double*>(x.data())};
    sigkit::AudioWriteOptions options;
    options.dither = dither;
    ASSERT_EQ(sigkit::write_audio(&signal, path.c_str(), format, encoding, options), sigkit::Status::ok);
}

// WAV to FLAC by the extension, FLAC to WAV, FLAC to a name without an
// extension (the input's format), and --format over the extension: each
// output in its format, holding what the library writes for those samples.
TEST(CommandFormats, OutputFormatFromFormatOptionExtensionOrInput) {
    NEEDS_FLAC();
    TempDir dir;
    const std::vector<double> x = test_tones(30000, 2, 44100);
    write_signal(dir.file("in.wav"), x, 2, 44100, SampleEncoding::pcm_s24);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), dir.file("out.flac")})));
    write_any(dir.file("expected.flac"), x, 2, 44100, AudioFormat::flac, SampleEncoding::pcm_s24);
    const std::vector<double> expected = read_any(dir.file("expected.flac"), AudioFormat::flac);
    EXPECT_TRUE(same_doubles(read_any(dir.file("out.flac"), AudioFormat::flac), expected));

    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("out.flac"), dir.file("back.wav")})));
    EXPECT_EQ(test_support::read_file(dir.file("back.wav")), write_wav_bytes(expected, 2, 44100, SampleEncoding::pcm_s24));

    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("out.flac"), dir.file("no_extension"), "-e", "pcm_s16"})));
    // 24 bits to 16: dithered by default.
    write_any(dir.file("expected16.flac"), expected, 2, 44100, AudioFormat::flac, SampleEncoding::pcm_s16,
              sigkit::Dither::tpdf);
    EXPECT_TRUE(same_doubles(read_any(dir.file("no_extension"), AudioFormat::flac),
                             read_any(dir.file("expected16.flac"), AudioFormat::flac)));

    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), dir.file("named.wav"), "--format", "flac"})));
    EXPECT_TRUE(same_doubles(read_any(dir.file("named.wav"), AudioFormat::flac), expected));

    // A float input has no FLAC width of its own: 24 bits.
    write_signal(dir.file("float.wav"), x, 2, 44100, SampleEncoding::float32);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("float.wav"), dir.file("float.flac")})));
    sigkit::AudioInfo info;
    ASSERT_EQ(sigkit::probe_audio(&info, dir.file("float.flac").c_str()), sigkit::Status::ok);
    EXPECT_EQ(info.bits_per_sample, 24);
}

// Resampling FLAC: the library's whole-signal doubles, in FLAC.
// Wave64 by the extension and back: the same samples and bytes as the
// library writes, and a .w64 input resampled keeps its format.
// A FLAC input cut inside its last frame is converted as far as its
// complete frames go, with the warning of every cut input; one whose MD5
// signature does not match what decodes fails and leaves no output.
TEST(CommandFormats, ACutFlacInputKeepsItsCompleteFrames) {
    NEEDS_FLAC();
    TempDir dir;
    const std::vector<double> x = test_tones(10000, 2, 44100);
    write_any(dir.file("in.flac"), x, 2, 44100, AudioFormat::flac, SampleEncoding::pcm_s16);
    const std::vector<double> whole = read_any(dir.file("in.flac"), AudioFormat::flac);
    test_support::Bytes bytes = test_support::read_file(dir.file("in.flac"));
    test_support::write_file(dir.file("cut.flac"), test_support::Bytes(bytes.begin(), bytes.end() - 100));
    // Blocks of 4096 frames: the last (of 1808) is cut.
    const ProcessResult r = run_sigkit({"convert", dir.file("cut.flac"), dir.file("out.wav"), "-e", "pcm_s16"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "sigkit convert: " + dir.file("cut.flac") +
                         ": warning: the file ends before the data its header declares; its 8192 complete frames "
                         "were used\n");
    EXPECT_EQ(test_support::read_file(dir.file("out.wav")),
              write_wav_bytes(std::vector<double>(whole.begin(), whole.begin() + 8192 * 2), 2, 44100,
                              SampleEncoding::pcm_s16));

    bytes[30] ^= 0x01;  // a bit of STREAMINFO's MD5 signature
    test_support::write_file(dir.file("md5.flac"), bytes);
    const ProcessResult bad = run_sigkit({"convert", dir.file("md5.flac"), dir.file("bad.wav")});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find(": cannot read it: the compressed data are damaged"), std::string::npos) << bad.err;
    EXPECT_NE(access(dir.file("bad.wav").c_str(), F_OK), 0);
}

TEST(CommandFormats, Wave64ByTheExtension) {
    TempDir dir;
    const std::vector<double> x = test_tones(5000, 2, 44100);
    write_signal(dir.file("in.wav"), x, 2, 44100, SampleEncoding::pcm_s24);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), dir.file("out.w64")})));
    write_any(dir.file("expected.w64"), x, 2, 44100, AudioFormat::w64, SampleEncoding::pcm_s24);
    EXPECT_EQ(test_support::read_file(dir.file("out.w64")), test_support::read_file(dir.file("expected.w64")));
    EXPECT_TRUE(same_doubles(read_any(dir.file("out.w64"), AudioFormat::w64), read_any(dir.file("in.wav"), AudioFormat::wav)));
    ASSERT_TRUE(succeeded(run_sigkit({"resample", dir.file("out.w64"), dir.file("down"), "--rate", "16000"})));
    int32_t rate = 0;
    EXPECT_FALSE(read_any(dir.file("down"), AudioFormat::w64, &rate).empty());
    EXPECT_EQ(rate, 16000);
}

TEST(CommandFormats, ResampleFlacToFlac) {
    NEEDS_FLAC();
    TempDir dir;
    const std::vector<double> tones = test_tones(40000, 2, 48000);
    write_any(dir.file("in.flac"), tones, 2, 48000, AudioFormat::flac, SampleEncoding::pcm_s16);
    const std::vector<double> x = read_any(dir.file("in.flac"), AudioFormat::flac);
    ASSERT_TRUE(succeeded(run_sigkit({"resample", dir.file("in.flac"), dir.file("out.flac"), "--rate", "44100"})));
    const sigkit::MultiSignal in{48000, 16, 2, 40000, const_cast<double*>(x.data())};
    sigkit::SignalHolder<sigkit::MultiSignal> whole;
    ASSERT_EQ(sigkit::resample(&in, 44100, sigkit::ResampleQuality::high, whole.get()), sigkit::Status::ok);
    write_any(dir.file("expected.flac"), std::vector<double>(whole->samples, whole->samples + whole->frame_count * 2),
              2, 44100, AudioFormat::flac, SampleEncoding::pcm_s16, sigkit::Dither::tpdf);
    int32_t rate = 0;
    EXPECT_TRUE(same_doubles(read_any(dir.file("out.flac"), AudioFormat::flac, &rate),
                             read_any(dir.file("expected.flac"), AudioFormat::flac)));
    EXPECT_EQ(rate, 44100);
}

// Outputs and encodings a format cannot take are refused with exit status
// 2 before anything is read or written: never WAV under another format's
// name.
TEST(CommandFormats, RefusedBeforeAnyWork) {
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(1000, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
    const bool flac = sigkit::audio_format_writable(AudioFormat::flac);
    struct Case {
        std::vector<std::string> args;
        std::string output;
        std::vector<std::string> says;
    };
    std::vector<Case> cases = {
        {{"convert", dir.file("in.wav"), dir.file("out.mp3")}, "out.mp3", {"names a mp3 file", "does not write"}},
        {{"convert", dir.file("in.wav"), dir.file("out.aiff"), "-e", "ima_adpcm"},
         "out.aiff",
         {"--encoding ima_adpcm", "aiff files hold pcm_u8, pcm_s16, pcm_s24, pcm_s32, float32, float64, mulaw, alaw"}},
        {{"convert", dir.file("in.wav"), dir.file("out.w64"), "-e", "ms_adpcm"}, "out.w64", {"ms_adpcm"}},
        {{"resample", dir.file("in.wav"), dir.file("out.ogg"), "--rate", "16000"}, "out.ogg", {"ogg_vorbis"}},
        {{"convert", dir.file("in.wav"), dir.file("out.wav"), "--format", "opus"}, "out.wav", {"--format opus"}},
    };
    if (flac) {
        cases.push_back({{"convert", dir.file("in.wav"), dir.file("out.flac"), "-e", "float32"},
                         "out.flac",
                         {"--encoding float32", "pcm_u8, pcm_s16, pcm_s24, pcm_s32"}});
        cases.push_back({{"convert", dir.file("in.wav"), dir.file("out.wav"), "--format", "flac", "-e", "mulaw"},
                         "out.wav",
                         {"--encoding mulaw"}});
    } else {
        cases.push_back({{"convert", dir.file("in.wav"), dir.file("out.flac")}, "out.flac", {"without FLAC support"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const ProcessResult r = run_sigkit(c.args);
        EXPECT_TRUE(failed_with(r, 2, c.says)) << r.err;
        EXPECT_NE(access(dir.file(c.output).c_str(), F_OK), 0) << "an output was written";
    }
}

// AIFF out by the extension (plain AIFF for PCM, AIFF-C for float) and by
// --format, AIFF in with its samples resampled: each output holds what the
// library writes for those samples.
TEST(CommandFormats, AiffBothWays) {
    TempDir dir;
    const std::vector<double> x = test_tones(20000, 2, 44100);
    write_signal(dir.file("in.wav"), x, 2, 44100, SampleEncoding::pcm_s24);
    const std::vector<double> expected = read_any(dir.file("in.wav"), AudioFormat::wav);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), dir.file("out.aif")})));
    EXPECT_TRUE(same_doubles(read_any(dir.file("out.aif"), AudioFormat::aiff), expected));
    sigkit::AudioInfo info;
    ASSERT_EQ(sigkit::probe_audio(&info, dir.file("out.aif").c_str()), sigkit::Status::ok);
    EXPECT_EQ(info.bits_per_sample, 24);
    EXPECT_FALSE(info.aiff.aifc);

    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("out.aif"), dir.file("float.aifc"), "-e", "float32"})));
    ASSERT_EQ(sigkit::probe_audio(&info, dir.file("float.aifc").c_str()), sigkit::Status::ok);
    EXPECT_STREQ(info.aiff.compression_type, "fl32");
    EXPECT_TRUE(same_doubles(read_any(dir.file("float.aifc"), AudioFormat::aiff), expected));

    ASSERT_TRUE(succeeded(run_sigkit({"resample", dir.file("out.aif"), dir.file("named.wav"), "--format", "aiff",
                                      "--rate", "48000"})));
    const sigkit::MultiSignal in{44100, 24, 2, 20000, const_cast<double*>(expected.data())};
    sigkit::SignalHolder<sigkit::MultiSignal> whole;
    ASSERT_EQ(sigkit::resample(&in, 48000, sigkit::ResampleQuality::high, whole.get()), sigkit::Status::ok);
    write_any(dir.file("expected.aif"), std::vector<double>(whole->samples, whole->samples + whole->frame_count * 2),
              2, 48000, AudioFormat::aiff, SampleEncoding::pcm_s24, sigkit::Dither::tpdf);  // dithered by default
    int32_t rate = 0;
    EXPECT_TRUE(same_doubles(read_any(dir.file("named.wav"), AudioFormat::aiff, &rate),
                             read_any(dir.file("expected.aif"), AudioFormat::aiff)));
    EXPECT_EQ(rate, 48000);

    // AIFF needs a file it can seek back in for its counts: to standard
    // output it is refused before any work (exit 2, nothing written), by
    // --format, and as the format of an AIFF input from a file or a pipe.
    ProcessOptions piped;
    piped.stdin_file = dir.file("out.aif");
    const struct {
        std::vector<std::string> args;
        ProcessOptions options;
    } to_pipe[] = {
        {{"convert", dir.file("in.wav"), "-", "--format", "aiff"}, {}},
        {{"resample", dir.file("out.aif"), "-", "--rate", "8000"}, {}},
        {{"convert", dir.file("out.aif"), "-"}, {}},
        {{"convert", "-", "-"}, piped},
    };
    for (const auto& c : to_pipe) {
        SCOPED_TRACE(c.args[1]);
        const ProcessResult r = run_sigkit(c.args, c.options);
        EXPECT_TRUE(failed_with(r, 2, {"standard output: aiff cannot be written to a pipe", "--format wav"}));
        EXPECT_TRUE(r.out.empty());
    }
    // With a format a pipe takes, the same AIFF input goes to standard
    // output: the AIFF file's samples.
    const std::vector<double> aiff_samples = read_any(dir.file("out.aif"), AudioFormat::aiff);
    const struct {
        const char* format;
        AudioFormat as;
        bool from_pipe;
    } pipeable[] = {
        {"wav", AudioFormat::wav, false},
        {"w64", AudioFormat::w64, true},
    };
    for (const auto& c : pipeable) {
        SCOPED_TRACE(c.format);
        ProcessOptions options;
        if (c.from_pipe) options.stdin_file = dir.file("out.aif");
        options.stdout_file = dir.file("piped.out");
        ASSERT_TRUE(succeeded(run_sigkit(
            {"convert", c.from_pipe ? std::string("-") : dir.file("out.aif"), "-", "--format", c.format}, options)));
        EXPECT_TRUE(same_doubles(read_any(dir.file("piped.out"), c.as), aiff_samples));
    }
}

// A batch with --format gives each output the format's extension; FLAC
// goes through pipes both ways.
TEST(CommandFormats, BatchesAndPipes) {
    NEEDS_FLAC();
    TempDir dir;
    const std::vector<double> x = test_tones(5000, 1, 16000);
    write_signal(dir.file("a.wav"), x, 1, 16000, SampleEncoding::pcm_s16);
    write_signal(dir.file("b.WAV"), x, 1, 16000, SampleEncoding::pcm_s16);
    write_signal(dir.file("c"), x, 1, 16000, SampleEncoding::pcm_s16);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", "-q", dir.file("a.wav"), dir.file("b.WAV"), dir.file("c"),
                                      "--output-dir", dir.file("out"), "--format", "flac"})));
    EXPECT_EQ(folder_names(dir.file("out")), (std::vector<std::string>{"a.flac", "b.flac", "c.flac"}));
    const std::vector<double> expected = read_any(dir.file("a.wav"), AudioFormat::wav);
    EXPECT_TRUE(same_doubles(read_any(dir.file("out/c.flac"), AudioFormat::flac), expected));

    // WAV in through a pipe, FLAC out through a pipe, then FLAC in through
    // a pipe and WAV out.
    ProcessOptions to_flac;
    to_flac.stdin_file = dir.file("a.wav");
    to_flac.stdout_file = dir.file("piped.flac");
    ASSERT_TRUE(succeeded(run_sigkit({"convert", "-", "-", "--format", "flac"}, to_flac)));
    EXPECT_TRUE(same_doubles(read_any(dir.file("piped.flac"), AudioFormat::flac), expected));
    ProcessOptions from_flac;
    from_flac.input_pipe = true;
    const test_support::Bytes flac_bytes = test_support::read_file(dir.file("piped.flac"));
    from_flac.input.assign(flac_bytes.begin(), flac_bytes.end());
    from_flac.stdout_file = dir.file("piped.wav");
    ASSERT_TRUE(succeeded(run_sigkit({"convert", "-", "-", "--format", "wav"}, from_flac)));
    EXPECT_TRUE(same_doubles(read_any(dir.file("piped.wav"), AudioFormat::wav), expected));
}

// MP3, Ogg Vorbis and Opus in: info tells what each reader tells (the
// Vorbis comments as tags), from a path or standard input (where an Ogg stream cannot say its length), and
// convert from standard input writes the decoder's floats as they are.
TEST(CommandFormats, LossyInputsThroughInfoAndConvert) {
    struct Case {
        const char* name;
        AudioFormat format;
        const char* lines;  ///< of the plain report, after the name
        bool stated_on_pipe;
    };
    const Case cases[] = {
        {"stereo_lame.mp3", AudioFormat::mp3,
         "  format       mp3\n  encoding     float32 (the decoder's output)\n  channels     2\n"
         "  sample rate  44100 Hz\n  frames       22050 (0.500 s)\n",
         true},
        {"mono.ogg", AudioFormat::ogg_vorbis,
         "  format       ogg_vorbis\n  encoding     float32 (the decoder's output)\n  channels     1\n"
         "  sample rate  22050 Hz\n  frames       8820 (0.400 s)\n"
         "  tag          ISFT \"Lavc59.37.100 libvorbis\"\n  tag          INAM \"Mono sweep\"\n",
         false},
        {"mono_16k.opus", AudioFormat::opus,
         "  format       opus\n  encoding     float32 (the decoder's output)\n  channels     1\n"
         "  sample rate  48000 Hz\n  frames       19200 (0.400 s)\n  tag          ISFT \"Lavc59.37.100 libopus\"\n",
         false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        if (!sigkit::audio_format_readable(c.format)) continue;
        const std::string path = std::string(SIGKIT_LOSSY_FIXTURES) + "/" + c.name;
        const ProcessResult plain = run_sigkit({"info", path});
        ASSERT_TRUE(succeeded(plain)) << c.name;
        EXPECT_EQ(plain.out, path + "\n" + c.lines);
        test_support::ProcessOptions piped;
        piped.input_pipe = true;
        const test_support::Bytes bytes = test_support::read_file(path);
        piped.input.assign(bytes.begin(), bytes.end());
        const ProcessResult json = run_sigkit({"info", "--json", "-"}, piped);
        ASSERT_TRUE(succeeded(json)) << c.name;
        EXPECT_NE(json.out.find(std::string("\"format\":\"") + sigkit::audio_format_name(c.format) + "\""),
                  std::string::npos)
            << json.out;
        EXPECT_EQ(json.out.find("\"frames\":null") == std::string::npos, c.stated_on_pipe) << json.out;
        ASSERT_TRUE(succeeded(run_sigkit({"convert", "-", dir.file("out.wav"), "--overwrite"}, piped))) << c.name;
        EXPECT_TRUE(same_doubles(read_any(dir.file("out.wav"), AudioFormat::wav), read_any(path, c.format)))
            << c.name;
    }
}

// A batch of MP3 and Opus inputs: each output keeps its input's name with
// the extension .wav (the format of an input sigkit does not write).
TEST(CommandFormats, LossyBatchBecomesWavFilesOfTheSameStems) {
    if (!sigkit::audio_format_readable(AudioFormat::mp3) || !sigkit::audio_format_readable(AudioFormat::opus)) {
        GTEST_SKIP() << "built without libmpg123 or libopusfile";
    }
    TempDir dir;
    const std::string mp3 = std::string(SIGKIT_LOSSY_FIXTURES) + "/mono_id3.mp3";
    const std::string opus = std::string(SIGKIT_LOSSY_FIXTURES) + "/stereo.opus";
    ASSERT_TRUE(succeeded(run_sigkit({"convert", mp3, opus, "-o", dir.file("out")})));
    EXPECT_TRUE(same_doubles(read_any(dir.file("out/mono_id3.wav"), AudioFormat::wav), read_any(mp3, AudioFormat::mp3)));
    EXPECT_TRUE(same_doubles(read_any(dir.file("out/stereo.wav"), AudioFormat::wav), read_any(opus, AudioFormat::opus)));
    struct stat st;
    EXPECT_NE(stat(dir.file("out/stereo.opus").c_str(), &st), 0);
}

}  // namespace

namespace {

// An Ogg Vorbis or Opus file cut inside a page, from a file and from
// standard input: converted as far as its whole pages go (the frames the
// library reads before data_truncated), exit 0 with the warning.
TEST(CommandFormats, AnOggFileCutShortIsConvertedAsFarAsItGoes) {
    TempDir dir;
    const std::pair<const char*, AudioFormat> files[] = {{"pages.ogg", AudioFormat::ogg_vorbis},
                                                         {"pages.opus", AudioFormat::opus}};
    for (const auto& [name, format] : files) {
        if (!sigkit::audio_format_readable(format)) continue;
        SCOPED_TRACE(name);
        test_support::Bytes bytes = test_support::read_file(std::string(SIGKIT_LOSSY_FIXTURES) + "/" + name);
        bytes.resize(5000);  // inside its fourth page
        const std::string cut = dir.file(std::string("cut_") + name);
        test_support::write_file(cut, bytes);
        sigkit::AudioReader reader;
        ASSERT_EQ(reader.open(cut.c_str()), sigkit::Status::ok);
        std::vector<double> expected;
        ASSERT_EQ(test_support::read_all(reader, &expected), sigkit::Status::data_truncated);
        const std::string frames = std::to_string(expected.size() / 2);
        ASSERT_GT(expected.size(), 0u);
        for (bool piped : {false, true}) {
            ProcessOptions options;
            if (piped) {
                options.input_pipe = true;
                options.input.assign(bytes.begin(), bytes.end());
            }
            const ProcessResult r =
                run_sigkit({"convert", piped ? "-" : cut, dir.file("out.wav"), "--overwrite"}, options);
            EXPECT_EQ(r.exit_code, 0) << piped;
            EXPECT_NE(r.err.find("warning: the file ends before the data its header declares; its " + frames +
                                 " complete frames were used"),
                      std::string::npos)
                << r.err;
            EXPECT_TRUE(same_doubles(read_any(dir.file("out.wav"), AudioFormat::wav), expected)) << piped;
        }
    }
}

}  // namespace
