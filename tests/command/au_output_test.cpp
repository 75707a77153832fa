// The command writes and reads AU through the format table: by extension
// and by --format, to a file and to standard output (the size unknown),
// with the annotation carried from an AU input and the other tags noted as
// dropped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sigkit/audio/audio.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/audio_reading.hpp"
#include "tests/support/files.hpp"

namespace {

using command_test::run_sigkit;
using command_test::succeeded;
using sigkit::AudioFormat;
using sigkit::Status;
using sigkit::SampleEncoding;

std::vector<double> read_any(const std::string& path, sigkit::AudioInfo* info, sigkit::AudioMetadata* metadata) {
    sigkit::AudioReader reader;
    EXPECT_EQ(reader.open(path.c_str()), Status::ok) << path;
    *info = reader.info();
    *metadata = reader.metadata();
    std::vector<double> samples;
    EXPECT_EQ(test_support::read_all(reader, &samples), Status::ok);
    return samples;
}

TEST(CommandAu, ConvertsToAndFromAuKeepingTheAnnotation) {
    test_support::TempDir dir;
    const std::vector<double> x = command_test::test_tones(2000, 2, 8000);
    const std::string in = dir.file("in.au");
    sigkit::AudioMetadata tags;
    tags.tags = {{"ICMT", "take 1"}};
    sigkit::AudioWriteOptions options;
    options.metadata = &tags;
    const sigkit::MultiSignal signal{8000, 24, 2, 2000, const_cast<double*>(x.data())};
    ASSERT_EQ(sigkit::write_audio(&signal, in.c_str(), AudioFormat::au, SampleEncoding::pcm_s24, options), Status::ok);
    sigkit::AudioInfo info{};
    sigkit::AudioMetadata metadata;
    const std::vector<double> source = read_any(in, &info, &metadata);

    // AU to AU by extension: the same bytes, annotation included.
    ASSERT_TRUE(succeeded(run_sigkit({"convert", "-q", in, dir.file("out.snd")})));
    EXPECT_EQ(test_support::read_file(dir.file("out.snd")), test_support::read_file(in));

    // To standard output with --format au: the file's bytes with the size
    // unknown.
    test_support::ProcessOptions to_pipe;
    const test_support::ProcessResult piped = run_sigkit({"convert", "-q", in, "-", "--format", "au"}, to_pipe);
    ASSERT_TRUE(succeeded(piped));
    test_support::Bytes expected = test_support::read_file(in);
    for (std::size_t i = 8; i < 12; ++i) expected[i] = 0xFF;
    EXPECT_EQ(test_support::Bytes(piped.out.begin(), piped.out.end()), expected);

    // A WAV input's other tags are noted as dropped; its ICMT is kept.
    const std::string wav = dir.file("tagged.wav");
    sigkit::AudioMetadata wav_tags;
    wav_tags.tags = {{"INAM", "title"}, {"ICMT", "kept"}};
    sigkit::AudioWriteOptions wav_options;
    wav_options.wav.metadata = &wav_tags;
    ASSERT_EQ(sigkit::write_audio(&signal, wav.c_str(), AudioFormat::wav, SampleEncoding::pcm_s24, wav_options),
              Status::ok);
    const test_support::ProcessResult r = run_sigkit({"convert", "-q", wav, dir.file("tagged.au")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("dropped chunks INAM (a tag this format does not keep)"), std::string::npos) << r.err;
    const std::vector<double> back = read_any(dir.file("tagged.au"), &info, &metadata);
    EXPECT_EQ(info.format, AudioFormat::au);
    EXPECT_EQ(info.encoding, SampleEncoding::pcm_s24);
    ASSERT_EQ(metadata.tags.size(), 1u);
    EXPECT_EQ(metadata.tags[0].text, "kept");
    EXPECT_TRUE(command_test::same_doubles(back, source));
}

}  // namespace
