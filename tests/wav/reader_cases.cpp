#include "tests/wav/reader_cases.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/signals.hpp"

namespace wav_test {

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::Status;
using test_support::read_file;
using test_support::TempDir;

double dummy;

// A short ramp that crosses the whole range, odd in length so that the mono
// files carry a pad byte.
std::vector<double> ramp(int32_t n) { return test_support::ramp(static_cast<std::size_t>(n)); }

constexpr FieldRole id = FieldRole::chunk_id, fact_id = FieldRole::fact_id, ignored = FieldRole::ignored,
                    rate = FieldRole::sample_rate, format = FieldRole::format, bits = FieldRole::bits,
                    geometry = FieldRole::geometry;

// RIFF, size, WAVE, "fmt ", size, format tag, channels, rate, byte rate,
// block align, bits, "data", data size.
const std::vector<Field> linear_pcm_fields = {
    {0, 4, id},      {4, 4, ignored}, {8, 4, id},      {12, 4, id},     {16, 4, ignored},
    {20, 2, format}, {22, 2, format}, {24, 4, rate},   {28, 4, ignored},
    {32, 2, ignored}, {34, 2, bits},  {36, 4, id},     {40, 4, geometry}};

// As linear PCM up to the byte rate, then block align, bits (the reader
// reports 16 whatever they say), cbSize, "fact", its size, dwSampleLength,
// "data" and a data size that the count from the fact chunk overrides.
const std::vector<Field> g711_fields = {
    {0, 4, id},      {4, 4, ignored}, {8, 4, id},       {12, 4, id},      {16, 4, ignored},
    {20, 2, format}, {22, 2, format}, {24, 4, rate},    {28, 4, ignored}, {32, 2, ignored},
    {34, 2, format}, {36, 2, ignored}, {38, 4, fact_id}, {42, 4, ignored}, {46, 4, geometry},
    {50, 4, id},     {54, 4, ignored}};

// nBlockAlign, wSamplesPerBlock, dwSampleLength and the data size decide
// the blocks and the samples.
const std::vector<Field> ima_fields = {
    {0, 4, id},        {4, 4, ignored}, {8, 4, id},        {12, 4, id},      {16, 4, ignored},
    {20, 2, format},   {22, 2, format}, {24, 4, rate},     {28, 4, ignored}, {32, 2, geometry},
    {34, 2, format},   {36, 2, ignored}, {38, 2, geometry}, {40, 4, fact_id}, {44, 4, ignored},
    {48, 4, geometry}, {52, 4, id},     {56, 4, geometry}};

std::vector<ReaderCase> make_reader_cases() {
    TempDir dir;
    const std::string path = dir.file("v.wav");
    auto bytes_over = [](std::size_t width) {
        return [width](std::size_t d) { return static_cast<int32_t>(d / width); };
    };
    std::vector<ReaderCase> cases;
    {
        std::vector<double> x = ramp(9);
        MonoSignal s{8000, 16, 9, x.data()};
        EXPECT_EQ(sigkit::write_pcm16_mono(&s, path.c_str()), Status::ok);
        cases.push_back({"pcm16 mono", read_mono<sigkit::read_pcm16_mono>, 44, linear_pcm_fields, 40, 2,
                         read_file(path), 18, 1, bytes_over(2), 1.0 / 32768, sigkit::SampleEncoding::pcm_s16, true, -1});
    }
    {
        std::vector<double> l = ramp(5), r = ramp(5);
        StereoSignal s{8000, 16, 5, l.data(), r.data()};
        EXPECT_EQ(sigkit::write_pcm16_stereo(&s, path.c_str()), Status::ok);
        cases.push_back({"pcm16 stereo", read_stereo<sigkit::read_pcm16_stereo>, 44, linear_pcm_fields, 40, 4,
                         read_file(path), 20, 2, bytes_over(4), 1.0 / 32768, sigkit::SampleEncoding::pcm_s16, true, -1});
    }
    {
        std::vector<double> x = ramp(9);
        MonoSignal s{8000, 8, 9, x.data()};
        EXPECT_EQ(sigkit::write_pcm8_mono(&s, path.c_str()), Status::ok);
        cases.push_back({"pcm8 mono", read_mono<sigkit::read_pcm8_mono>, 44, linear_pcm_fields, 40, 1, read_file(path),
                         9, 1, bytes_over(1), 1.0 / 128, sigkit::SampleEncoding::pcm_u8, true, -1});
    }
    {
        std::vector<double> l = ramp(5), r = ramp(5);
        StereoSignal s{8000, 8, 5, l.data(), r.data()};
        EXPECT_EQ(sigkit::write_pcm8_stereo(&s, path.c_str()), Status::ok);
        cases.push_back({"pcm8 stereo", read_stereo<sigkit::read_pcm8_stereo>, 44, linear_pcm_fields, 40, 2,
                         read_file(path), 10, 2, bytes_over(2), 1.0 / 128, sigkit::SampleEncoding::pcm_u8, true, -1});
    }
    {
        std::vector<double> x = ramp(9);
        MonoSignal s{8000, 16, 9, x.data()};
        EXPECT_EQ(sigkit::write_mulaw_mono(&s, path.c_str()), Status::ok);
        cases.push_back({"mu-law", read_mono<sigkit::read_mulaw_mono>, 58, g711_fields, 46, 1, read_file(path), 9, 1,
                         bytes_over(1), 4.0 / 32768, sigkit::SampleEncoding::mulaw, false, 9});
        EXPECT_EQ(sigkit::write_alaw_mono(&s, path.c_str()), Status::ok);
        cases.push_back({"A-law", read_mono<sigkit::read_alaw_mono>, 58, g711_fields, 46, 1, read_file(path), 9, 1,
                         bytes_over(1), 8.0 / 32768, sigkit::SampleEncoding::alaw, false, 9});
    }
    {
        std::vector<double> x = ramp(1100);
        MonoSignal s{8000, 16, 1100, x.data()};
        EXPECT_EQ(sigkit::write_ima_adpcm_mono(&s, path.c_str()), Status::ok);
        // A block header gives one sample, each code byte two more.
        cases.push_back({"IMA ADPCM", read_mono<sigkit::read_ima_adpcm_mono>, 60, ima_fields, 48, 1, read_file(path),
                         512, 1,
                         [](std::size_t d) {
                             const std::size_t rest = d % 256;
                             return static_cast<int32_t>(505 * (d / 256) + (rest >= 4 ? 1 + 2 * (rest - 4) : 0));
                         },
                         1.0 / 32768, sigkit::SampleEncoding::ima_adpcm, false, 1010});
    }
    return cases;
}

}  // namespace

template <Status (*Read)(MonoSignal*, const char*)>
Outcome read_mono(const char* path) {
    MonoSignal s{-7, -7, -7, &dummy};
    Outcome o{Read(&s, path), s.sample_rate, s.bits_per_sample, s.sample_count, s.samples == nullptr, {}};
    for (int32_t i = 0; i < s.sample_count; ++i) o.samples.push_back(s.samples[i]);
    std::free(s.samples);
    return o;
}

template <Status (*Read)(StereoSignal*, const char*)>
Outcome read_stereo(const char* path) {
    StereoSignal s{-7, -7, -7, &dummy, &dummy};
    Outcome o{Read(&s, path), s.sample_rate, s.bits_per_sample, s.sample_count,
              s.left == nullptr && s.right == nullptr, {}};
    for (int32_t i = 0; i < s.sample_count; ++i) {
        o.samples.push_back(s.left[i]);
        o.samples.push_back(s.right[i]);
    }
    std::free(s.left);
    std::free(s.right);
    return o;
}

template Outcome read_mono<sigkit::read_pcm16_mono>(const char*);
template Outcome read_mono<sigkit::read_pcm8_mono>(const char*);
template Outcome read_mono<sigkit::read_mulaw_mono>(const char*);
template Outcome read_mono<sigkit::read_alaw_mono>(const char*);
template Outcome read_mono<sigkit::read_ima_adpcm_mono>(const char*);
template Outcome read_stereo<sigkit::read_pcm16_stereo>(const char*);
template Outcome read_stereo<sigkit::read_pcm8_stereo>(const char*);

sigkit::Status expected_format_status(const ReaderCase& c, unsigned tag, unsigned channels, unsigned bits) {
    using sigkit::SampleEncoding;
    SampleEncoding found = SampleEncoding::unsupported;
    const unsigned bytes = (bits + 7) / 8;
    const SampleEncoding pcm[] = {SampleEncoding::pcm_u8, SampleEncoding::pcm_s16, SampleEncoding::pcm_s24, SampleEncoding::pcm_s32};
    if (tag == 1 && bytes >= 1 && bytes <= 4) found = pcm[bytes - 1];
    if (tag == 3 && (bits == 32 || bits == 64)) found = bits == 32 ? SampleEncoding::float32 : SampleEncoding::float64;
    if (tag == 6) found = SampleEncoding::alaw;
    if (tag == 7) found = SampleEncoding::mulaw;
    if (tag == 0x11) found = SampleEncoding::ima_adpcm;
    if (tag == 2) found = SampleEncoding::ms_adpcm;
    // Linear PCM of a width no reader decodes is still read at the reader's
    // own width, as files written from records with such widths always were.
    if (found == SampleEncoding::unsupported) {
        return tag == 1 ? sigkit::Status::format_mismatch : sigkit::Status::unsupported_encoding;
    }
    // G.711 takes 8 bits a sample, IMA ADPCM 4; linear PCM's width is in
    // its encoding.
    const bool width = c.encoding == SampleEncoding::mulaw || c.encoding == SampleEncoding::alaw ? bits == 8
                       : c.encoding == SampleEncoding::ima_adpcm                             ? bits == 4
                                                                                          : true;
    const bool same = found == c.encoding && channels == static_cast<unsigned>(c.channels) && width;
    return same ? sigkit::Status::ok : sigkit::Status::format_mismatch;
}

void expect_empty(const Outcome& o) {
    EXPECT_EQ(o.sample_rate, 0);
    EXPECT_EQ(o.bits_per_sample, 0);
    EXPECT_EQ(o.sample_count, 0);
    EXPECT_TRUE(o.arrays_null);
}

std::vector<std::size_t> ReaderCase::id_offsets() const {
    std::vector<std::size_t> offsets;
    for (const Field& f : fields) {
        if (f.role == FieldRole::chunk_id || f.role == FieldRole::fact_id) offsets.push_back(f.offset);
    }
    return offsets;
}

const Field& ReaderCase::field_at(std::size_t offset) const {
    for (const Field& f : fields) {
        if (offset >= f.offset && offset < f.offset + f.size) return f;
    }
    throw std::logic_error(std::string(name) + ": no field at header offset " + std::to_string(offset));
}

const std::vector<ReaderCase>& reader_cases() {
    static const std::vector<ReaderCase> cases = make_reader_cases();
    EXPECT_EQ(cases.size(), reader_case_count);
    return cases;
}

}  // namespace wav_test
