// What the command does to the signal besides its operation: dither by
// default where the output holds less than the signal, bit-exact copies
// otherwise, the gain and normalization, the channels, the warning for
// clipped samples, and the loudness that info --stats reports.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/sha256.hpp"

namespace {

using namespace command_test;
using sigkit::Dither;
using sigkit::SampleEncoding;
using test_support::read_file;
using test_support::TempDir;

constexpr double pi = 3.14159265358979323846;

/// The SHA-256 of a WAV file's sample bytes (its data chunk's payload).
std::string data_sha256(const std::string& path) {
    sigkit::WavInfo info;
    EXPECT_EQ(sigkit::probe_wav(&info, path.c_str()), sigkit::Status::ok);
    const std::vector<unsigned char> bytes = read_file(path);
    EXPECT_LE(static_cast<std::size_t>(info.data_offset + info.data_size), bytes.size());
    return test_support::sha256_hex(bytes.data() + info.data_offset, static_cast<std::size_t>(info.data_size));
}

sigkit::Loudness loudness_of(const Decoded& d) {
    const sigkit::MultiSignal signal{d.rate, 0, d.channels, static_cast<int64_t>(d.samples.size()) / d.channels,
                                     const_cast<double*>(d.samples.data())};
    sigkit::Loudness result{};
    EXPECT_EQ(sigkit::measure_loudness(&signal, &result), sigkit::Status::ok);
    return result;
}

double peak_of(const std::vector<double>& x) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

// A sine of 3 LSB written to 16 bits by the command: by default the
// library's dithered bytes, whose error has the power of TPDF dither plus
// rounding (LSB^2 / 4); with --dither none plain rounding (the library's
// own test shows the harmonics one leaves and the other does not).
TEST(CommandDither, ByDefaultWhereTheOutputHoldsLessAndOffForACopy) {
    TempDir dir;
    const int64_t n = 48000;
    const double lsb = 1.0 / 32768.0;
    std::vector<double> sine(static_cast<std::size_t>(n));
    for (int64_t i = 0; i < n; ++i) sine[i] = 3.0 * lsb * std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / 48000.0);
    write_signal(dir.file("sine.wav"), sine, 1, 48000, SampleEncoding::float64);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("sine.wav"), dir.file("dithered.wav"), "-e", "pcm_s16"})));
    ASSERT_TRUE(succeeded(
        run_sigkit({"convert", dir.file("sine.wav"), dir.file("plain.wav"), "-e", "pcm_s16", "--dither", "none"})));
    EXPECT_EQ(read_file(dir.file("dithered.wav")), write_wav_bytes(sine, 1, 48000, SampleEncoding::pcm_s16, Dither::tpdf));
    EXPECT_EQ(read_file(dir.file("plain.wav")), write_wav_bytes(sine, 1, 48000, SampleEncoding::pcm_s16));
    const std::vector<double> out = read_signal(dir.file("dithered.wav")).samples;
    double power = 0;
    for (int64_t i = 0; i < n; ++i) power += (out[i] - sine[i]) * (out[i] - sine[i]);
    EXPECT_NEAR(power / static_cast<double>(n) / (lsb * lsb), 0.25, 0.01);

    // Copies that lose nothing stay bit-exact: the same encoding (the data's
    // SHA-256), a wider one, 8-bit G.711 codes into 16 bits (the same
    // doubles); --dither tpdf asks for it all the same.
    const std::vector<double> x = test_tones(5000, 2, 44100);
    write_signal(dir.file("s16.wav"), x, 2, 44100, SampleEncoding::pcm_s16);
    write_signal(dir.file("mulaw.wav"), x, 2, 44100, SampleEncoding::mulaw);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("s16.wav"), dir.file("copy.wav")})));
    EXPECT_EQ(data_sha256(dir.file("copy.wav")), data_sha256(dir.file("s16.wav")));
    struct Copy {
        const char* in;
        const char* encoding;
    };
    for (const Copy& c : {Copy{"s16.wav", "pcm_s24"}, Copy{"s16.wav", "pcm_s32"}, Copy{"mulaw.wav", "pcm_s16"}}) {
        SCOPED_TRACE(std::string(c.in) + " to " + c.encoding);
        ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file(c.in), dir.file("wide.wav"), "-e", c.encoding, "--overwrite"})));
        EXPECT_TRUE(same_doubles(read_signal(dir.file("wide.wav")).samples, read_signal(dir.file(c.in)).samples));
    }
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("s16.wav"), dir.file("asked.wav"), "--dither", "tpdf"})));
    EXPECT_EQ(read_file(dir.file("asked.wav")),
              write_wav_bytes(read_signal(dir.file("s16.wav")).samples, 2, 44100, SampleEncoding::pcm_s16, Dither::tpdf));
}

// A batch resampled to 16 bits: the bytes of the library's whole-signal
// resample written with dither in one call, for one worker or two.
TEST(CommandDither, TheSameBytesForAnyNumberOfWorkers) {
    TempDir dir;
    std::vector<std::vector<unsigned char>> expected;
    std::vector<std::string> inputs;
    for (int f = 0; f < 3; ++f) {
        const std::vector<double> x = test_tones(30000 + 7000 * f, 2, 44100);
        inputs.push_back(dir.file("in" + std::to_string(f) + ".wav"));
        write_signal(inputs.back(), x, 2, 44100, SampleEncoding::float32);
        const Decoded d = read_signal(inputs.back());
        const sigkit::MultiSignal in{44100, 32, 2, static_cast<int64_t>(d.samples.size() / 2),
                                     const_cast<double*>(d.samples.data())};
        sigkit::SignalHolder<sigkit::MultiSignal> whole;
        ASSERT_EQ(sigkit::resample(&in, 48000, sigkit::ResampleQuality::high, whole.get()), sigkit::Status::ok);
        expected.push_back(write_wav_bytes(std::vector<double>(whole->samples, whole->samples + whole->frame_count * 2),
                                           2, 48000, SampleEncoding::pcm_s16, Dither::tpdf));
    }
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string out = dir.file(std::string("out") + jobs);
        std::vector<std::string> args = {"resample", "-q", "-r", "48000", "-e", "pcm_s16", "-j", jobs, "-o", out};
        args.insert(args.end(), inputs.begin(), inputs.end());
        ASSERT_TRUE(succeeded(run_sigkit(args)));
        for (int f = 0; f < 3; ++f) EXPECT_EQ(read_file(out + "/in" + std::to_string(f) + ".wav"), expected[f]);
    }
}

// One file resampled in any number of threads: the doubles of the
// library's whole-signal resample, one stage or two (the FFT stage first).
TEST(CommandThreads, TheSameDoublesForAnyNumberOfThreads) {
    TempDir dir;
    struct Case {
        int32_t from, to;
        int64_t frames;
    };
    for (const Case& c : {Case{44100, 48000, 150000}, Case{8000, 44100, 50000}}) {
        SCOPED_TRACE(std::to_string(c.from) + " Hz -> " + std::to_string(c.to) + " Hz");
        const std::vector<double> x = test_tones(c.frames, 2, c.from);
        write_signal(dir.file("in.wav"), x, 2, c.from, SampleEncoding::float64);
        const sigkit::MultiSignal in{c.from, 64, 2, c.frames, const_cast<double*>(x.data())};
        sigkit::SignalHolder<sigkit::MultiSignal> whole;
        ASSERT_EQ(sigkit::resample(&in, c.to, sigkit::ResampleQuality::high, whole.get()), sigkit::Status::ok);
        const std::vector<double> expected(whole->samples, whole->samples + whole->frame_count * 2);
        for (const char* threads : {"1", "2", "3", ""}) {
            SCOPED_TRACE(std::string("--threads ") + (*threads ? threads : "(default)"));
            std::vector<std::string> args = {"resample", "-q", dir.file("in.wav"), dir.file("out.wav"),
                                             "-r", std::to_string(c.to), "--overwrite"};
            if (*threads) args.insert(args.end(), {"--threads", threads});
            ASSERT_TRUE(succeeded(run_sigkit(args)));
            EXPECT_TRUE(same_doubles(read_signal(dir.file("out.wav")).samples, expected));
        }
    }
}

// --gain multiplies each sample once; --normalize lands the peak or the
// loudness of the signal as written on its target, measured after the
// resampler (whose overshoot a measure of the input would miss).
TEST(CommandLevel, GainAndNormalizeLandOnTheirTargets) {
    TempDir dir;
    const std::vector<double> x = test_tones(3 * 44100, 2, 44100);
    write_signal(dir.file("in.wav"), x, 2, 44100, SampleEncoding::float64);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), dir.file("gain.wav"), "--gain", "-7.5"})));
    std::vector<double> scaled = x;
    for (double& v : scaled) v *= std::pow(10.0, -7.5 / 20.0);
    EXPECT_TRUE(same_doubles(read_signal(dir.file("gain.wav")).samples, scaled));

    ASSERT_TRUE(succeeded(
        run_sigkit({"resample", dir.file("in.wav"), dir.file("peak.wav"), "-r", "16000", "--normalize", "peak:-1"})));
    EXPECT_NEAR(20 * std::log10(peak_of(read_signal(dir.file("peak.wav")).samples)), -1.0, 0.01);
    ASSERT_TRUE(succeeded(run_sigkit({"filter", dir.file("in.wav"), dir.file("lufs.wav"), "-e", "pcm_s16",
                                      "--normalize", "lufs:-23", "lowpass", "3000"})));
    EXPECT_NEAR(loudness_of(read_signal(dir.file("lufs.wav"))).integrated_lufs, -23.0, 0.1);
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), dir.file("loud.wav"), "--normalize", "lufs:-14.2"})));
    EXPECT_NEAR(loudness_of(read_signal(dir.file("loud.wav"))).integrated_lufs, -14.2, 0.1);
}

// Refused before any work, with status 2: --normalize on a pipe (standard
// input or a FIFO), --gain with --normalize, a target of another form.
TEST(CommandLevel, NormalizeOnAPipeAndConflictsAreRefused) {
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(1000, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ProcessOptions piped;
    piped.input_pipe = true;
    const std::vector<unsigned char> bytes = read_file(dir.file("in.wav"));
    piped.input = std::string(bytes.begin(), bytes.end());
    EXPECT_TRUE(failed_with(run_sigkit({"convert", "-", dir.file("a.wav"), "--normalize", "peak:-1"}, piped), 2,
                            {"--normalize", "standard input"}));
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("fifo"), dir.file("a.wav"), "--normalize", "lufs:-23"}), 2,
                            {"--normalize", "pipe"}));
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("in.wav"), dir.file("a.wav"), "--normalize", "peak:-1",
                                        "--gain", "3"}),
                            2, {"--gain", "--normalize"}));
    for (const char* target : {"peak", "rms:-20", "lufs:loud", "peak:nan"}) {
        EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("in.wav"), dir.file("a.wav"), "--normalize", target}),
                                2, {"--normalize", "takes peak:DBFS or lufs:LUFS"}))
            << target;
    }
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"fifo", "in.wav"}));
}

// Clamped samples are counted and named in one warning line per file
// (with the peak before clamping); --quiet leaves the line out; a float
// output clamps nothing.
TEST(CommandLevel, ClippedSamplesAreWarnedOfOncePerFile) {
    TempDir dir;
    std::vector<double> x;
    for (int i = 0; i < 1000; ++i) x.push_back(0.9 * std::sin(0.05 * i));
    write_signal(dir.file("in.wav"), x, 1, 8000, SampleEncoding::pcm_s16);
    const std::vector<double> in = read_signal(dir.file("in.wav")).samples;
    const double gain = std::pow(10.0, 3.0 / 20.0);
    int64_t over = 0;
    for (double v : in) {
        const double w = (v * gain + 1.0) * 0.5 * 65536.0;  // the writer's rule, without dither
        over += w >= 65535.5 || w < -0.5;
    }
    ASSERT_GT(over, 0);
    const std::string out = dir.file("out.wav");
    const ProcessResult r = run_sigkit({"convert", dir.file("in.wav"), out, "--gain", "3", "--dither", "none"});
    EXPECT_EQ(r.exit_code, 0);
    char peak[32];
    std::snprintf(peak, sizeof peak, "%+.1f dBFS", 20 * std::log10(peak_of(in) * gain));
    EXPECT_EQ(r.err, "sigkit convert: " + dir.file("in.wav") + ": warning: " + out + ": " + std::to_string(over) +
                         " samples clipped (peak " + peak + ")\n");
    EXPECT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), out, "--gain", "3", "-q", "--overwrite"})));
    EXPECT_TRUE(succeeded(run_sigkit({"convert", dir.file("in.wav"), out, "--gain", "3", "-e", "float32", "--overwrite"})));
}

// --channels 1 averages, --channel K (from 1) takes one channel bit for
// bit, --channels 2 copies mono; an input they cannot apply to fails alone
// (status 1), options that cannot go together stop the run (status 2).
TEST(CommandChannels, AverageTakeOrCopy) {
    TempDir dir;
    const std::vector<double> x = test_tones(3000, 3, 8000);
    write_signal(dir.file("three.wav"), x, 3, 8000, SampleEncoding::float64);
    std::vector<double> average, second, copied;
    for (std::size_t f = 0; f < 3000; ++f) {
        average.push_back((x[3 * f] + x[3 * f + 1] + x[3 * f + 2]) / 3.0);
        second.push_back(x[3 * f + 1]);
        copied.insert(copied.end(), {x[3 * f + 1], x[3 * f + 1]});
    }
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("three.wav"), dir.file("avg.wav"), "--channels", "1"})));
    EXPECT_TRUE(same_doubles(read_signal(dir.file("avg.wav")).samples, average));
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("three.wav"), dir.file("second.wav"), "--channel", "2"})));
    EXPECT_TRUE(same_doubles(read_signal(dir.file("second.wav")).samples, second));
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("second.wav"), dir.file("two.wav"), "--channels", "2"})));
    EXPECT_TRUE(same_doubles(read_signal(dir.file("two.wav")).samples, copied));
    ASSERT_TRUE(succeeded(run_sigkit({"convert", dir.file("two.wav"), dir.file("still.wav"), "--channels", "2"})));
    EXPECT_TRUE(same_doubles(read_signal(dir.file("still.wav")).samples, copied));

    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("three.wav"), dir.file("no.wav"), "--channel", "4"}), 1,
                            {"three.wav", "3 channels", "no channel 4"}));
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("three.wav"), dir.file("no.wav"), "--channels", "2"}), 1,
                            {"three.wav", "3 channels", "mono input only"}));
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("three.wav"), dir.file("no.wav"), "--channels", "3"}), 2,
                            {"--channels", "takes 1", "not 3"}));
    EXPECT_TRUE(failed_with(
        run_sigkit({"convert", dir.file("three.wav"), dir.file("no.wav"), "--channels", "1", "--channel", "1"}), 2,
        {"--channel", "--channels"}));
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("three.wav"), dir.file("no.wav"), "--channel", "0"}), 2,
                            {"--channel"}));
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"avg.wav", "second.wav", "still.wav", "three.wav", "two.wav"}));
}

// The data-set job in one command: a tree of files in any channels and
// rates to mono 16 kHz 16-bit, each the library's own downmix, resample and
// dithered write, under its path in the tree; other files and hidden ones
// are left alone.
TEST(CommandChannels, MonoSixteenKilohertzCorpusInOneCommand) {
    TempDir dir;
    struct Input {
        const char* name;
        int32_t channels, rate;
    };
    const Input inputs[] = {{"a.wav", 2, 44100}, {"sub/b.wav", 1, 48000}, {"sub/deeper/c.wav", 6, 22050}};
    ASSERT_EQ(::mkdir(dir.file("corpus").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir.file("corpus/sub").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir.file("corpus/sub/deeper").c_str(), 0777), 0);
    test_support::write_file(dir.file("corpus/notes.txt"), test_support::bytes_of({1, 2, 3}));
    for (const Input& in : inputs) {
        write_signal(dir.file(std::string("corpus/") + in.name), test_tones(in.rate / 2, in.channels, in.rate),
                     in.channels, in.rate, SampleEncoding::pcm_s24);
    }
    write_signal(dir.file("corpus/sub/.hidden.wav"), test_tones(100, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
    ASSERT_TRUE(succeeded(run_sigkit({"resample", dir.file("corpus/"), "--output-dir", dir.file("out/"), "--rate",
                                      "16000", "--channels", "1", "--encoding", "pcm_s16", "-q"})));
    EXPECT_EQ(folder_names(dir.file("out")), (std::vector<std::string>{"a.wav", "sub"}));
    EXPECT_EQ(folder_names(dir.file("out/sub")), (std::vector<std::string>{"b.wav", "deeper"}));
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        const Decoded d = read_signal(dir.file(std::string("corpus/") + in.name));
        sigkit::SignalHolder<sigkit::MultiSignal> mono, resampled;
        const sigkit::MultiSignal signal{in.rate, 24, in.channels, static_cast<int64_t>(d.samples.size()) / in.channels,
                                         const_cast<double*>(d.samples.data())};
        const sigkit::ChannelMapping to_mono{sigkit::ChannelMix::average, 0, 1};
        ASSERT_EQ(sigkit::map_channels(&signal, &to_mono, mono.get()), sigkit::Status::ok);
        ASSERT_EQ(sigkit::resample(mono.get(), 16000, sigkit::ResampleQuality::high, resampled.get()),
                  sigkit::Status::ok);
        EXPECT_EQ(read_file(dir.file(std::string("out/") + in.name)),
                  write_wav_bytes(std::vector<double>(resampled->samples, resampled->samples + resampled->frame_count),
                                  1, 16000, SampleEncoding::pcm_s16, Dither::tpdf));
    }
}

// info --stats: the loudness meter's figures for the file, as text and in
// JSON; null where there is none (a file shorter than a gating block).
TEST(CommandInfo, StatsGiveLoudnessRangeAndTruePeak) {
    TempDir dir;
    const std::vector<double> x = test_tones(4 * 48000, 2, 48000);
    write_signal(dir.file("long.wav"), x, 2, 48000, SampleEncoding::pcm_s24);
    write_signal(dir.file("short.wav"), test_tones(4800, 2, 48000), 2, 48000, SampleEncoding::pcm_s24);
    const sigkit::Loudness expected = loudness_of(read_signal(dir.file("long.wav")));
    const ProcessResult r = run_sigkit({"info", "--stats", "--json", dir.file("long.wav"), dir.file("short.wav")});
    ASSERT_TRUE(succeeded(r));
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    const nlohmann::json loud = nlohmann::json::parse(line)["stats"]["loudness"];
    EXPECT_EQ(loud["integrated_lufs"].get<double>(), expected.integrated_lufs);
    EXPECT_EQ(loud["range_lu"].get<double>(), expected.range_lu);
    EXPECT_EQ(loud["true_peak_dbtp"].get<double>(), expected.true_peak_dbtp);
    std::getline(lines, line);
    const nlohmann::json quiet = nlohmann::json::parse(line)["stats"]["loudness"];
    EXPECT_TRUE(quiet["integrated_lufs"].is_null());
    EXPECT_TRUE(quiet["true_peak_dbtp"].is_number());

    const ProcessResult text = run_sigkit({"info", "--stats", dir.file("long.wav")});
    char row[128];
    std::snprintf(row, sizeof row, "  loudness     %.1f LUFS integrated, %.1f LU range, %.1f dBTP true peak\n",
                  expected.integrated_lufs, expected.range_lu, expected.true_peak_dbtp);
    EXPECT_NE(text.out.find(row), std::string::npos) << text.out;
}

}  // namespace
