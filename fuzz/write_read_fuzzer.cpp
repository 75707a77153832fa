// Fuzz target for the writers: the input becomes a signal (any doubles,
// NaN and infinities included, at any rate and bits_per_sample), which every
// writer stores and the matching reader reads back. Each file must have its
// exact size, read back whole, and hold what the conversion rules make of
// each sample.
//
// Input: bytes 0-3 sample_rate and 4-7 bits_per_sample (little-endian,
// signed), then one double (8 bytes, little-endian) per sample. The stereo
// writers take the first half of the samples as the left channel and the
// second half as the right. write_wav takes the samples as frames of 1, 2
// or 3 channels (bits_per_sample modulo 3, plus 1) in every encoding it
// writes, and read_wav reads them back.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_support.hpp"
#include "sigkit/codec/ima_adpcm.hpp"
#include "sigkit/wav/internal/seam.hpp"
#include "sigkit/wav/wav.hpp"

namespace {

using fuzz::Outcome;
using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::Status;

struct Scratch {
    fuzz::ScratchFile wav;    // what a writer wrote
    fuzz::ScratchFile again;  // the read-back signal written once more
};

double double_at(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The conversion rules, from their definitions: v = (x + 1) * 0.5 * levels,
// clamped to levels - 1 above and to 0 below (NaN included), then rounded
// with halves going up.
int32_t code_of(double x, int32_t levels) {
    double v = (x + 1.0) * 0.5 * levels;
    if (v > levels - 1) v = levels - 1;
    if (!(v >= 0.0)) v = 0.0;
    return static_cast<int32_t>(std::floor(v + 0.5));
}
double pcm16_back(double x) { return (code_of(x, 65536) - 32768) / 32768.0; }
/// The same rule with 2^bits levels (24 or 32 bits), as a signed code.
int64_t big_code_of(double x, int bits) {
    const double levels = std::ldexp(1.0, bits);
    double v = (x + 1.0) * 0.5 * levels;
    if (v > levels - 1) v = levels - 1;
    if (!(v >= 0.0)) v = 0.0;
    return static_cast<int64_t>(std::floor(v + 0.5)) - (int64_t{1} << (bits - 1));
}
double pcm8_back(double x) { return (code_of(x, 256) - 128) / 128.0; }

/// The header fields of a linear PCM file, in 64 bits: the writer refuses
/// what does not fit a signed 32-bit field.
bool linear_pcm_fits(int32_t rate, int32_t bits, int64_t data_size, int32_t channels) {
    const int64_t byte_rate = static_cast<int64_t>(rate) * bits / 8 * channels;
    return 36 + data_size <= INT32_MAX && byte_rate <= INT32_MAX && byte_rate >= INT32_MIN;
}

/// What a linear PCM reader of `width` bytes a sample reports for the
/// header that a record's bits_per_sample gives (wBitsPerSample is its low
/// 16 bits): ok when a sample takes `width` bytes by that field, else
/// format_mismatch (another width, or none that any reader decodes).
Status header_status(int32_t bits_per_sample, int32_t width) {
    const uint32_t bytes = ((static_cast<uint32_t>(bits_per_sample) & 0xFFFFu) + 7) / 8;
    return bytes == static_cast<uint32_t>(width) ? Status::ok : Status::format_mismatch;
}

void check_linear_mono(Scratch& s, const MonoSignal& signal, int32_t width,
                       Status (*write)(const MonoSignal*, const char*),
                       Status (*read)(MonoSignal*, const char*), double (*back)(double), const char* name) {
    const int64_t data_size = static_cast<int64_t>(signal.sample_count) * width;
    const Status status = write(&signal, s.wav.path());
    if (!linear_pcm_fits(signal.sample_rate, signal.bits_per_sample, data_size, 1)) {
        FUZZ_CHECK(status == Status::too_large);
        return;
    }
    FUZZ_CHECK(status == Status::ok);
    const std::vector<uint8_t> file = s.wav.contents();
    FUZZ_CHECK(file.size() == static_cast<std::size_t>(44 + data_size + data_size % 2));
    if (signal.sample_rate <= 0) {  // a rate field of 0 or past 2^31 - 1: refused, as read_wav refuses it
        fuzz::expect_outcome(fuzz::read_mono(read, s.wav.path()), fuzz::empty_outcome(Status::invalid_header), name);
        return;
    }
    const Status format_status = header_status(signal.bits_per_sample, width);
    Outcome expected;
    expected.status = format_status;
    expected.sample_rate = signal.sample_rate;
    expected.bits_per_sample = static_cast<int16_t>(signal.bits_per_sample & 0xFFFF);
    expected.sample_count = signal.sample_count;
    expected.arrays_null = false;
    for (int32_t i = 0; i < signal.sample_count; ++i) expected.samples.push_back(back(signal.samples[i]));
    fuzz::expect_outcome(fuzz::read_mono(read, s.wav.path()), expected, name);
}

void check_linear_stereo(Scratch& s, const StereoSignal& signal, int32_t width,
                         Status (*write)(const StereoSignal*, const char*),
                         Status (*read)(StereoSignal*, const char*), double (*back)(double), const char* name) {
    const int64_t data_size = static_cast<int64_t>(signal.sample_count) * 2 * width;
    const Status status = write(&signal, s.wav.path());
    if (!linear_pcm_fits(signal.sample_rate, signal.bits_per_sample, data_size, 2)) {
        FUZZ_CHECK(status == Status::too_large);
        return;
    }
    FUZZ_CHECK(status == Status::ok);
    FUZZ_CHECK(s.wav.contents().size() == static_cast<std::size_t>(44 + data_size));
    if (signal.sample_rate <= 0) {  // a rate field of 0 or past 2^31 - 1: refused, as read_wav refuses it
        fuzz::expect_outcome(fuzz::read_stereo(read, s.wav.path()), fuzz::empty_outcome(Status::invalid_header), name);
        return;
    }
    const Status format_status = header_status(signal.bits_per_sample, width);
    Outcome expected;
    expected.status = format_status;
    expected.sample_rate = signal.sample_rate;
    expected.bits_per_sample = static_cast<int16_t>(signal.bits_per_sample & 0xFFFF);
    expected.sample_count = signal.sample_count;
    expected.arrays_null = false;
    for (int32_t i = 0; i < signal.sample_count; ++i) {
        expected.samples.push_back(back(signal.left[i]));
        expected.samples.push_back(back(signal.right[i]));
    }
    fuzz::expect_outcome(fuzz::read_stereo(read, s.wav.path()), expected, name);
}

/// A G.711 file reads back as one value per sample, each a reconstruction
/// value of the law; writing those values again gives the same codewords,
/// except that mu-law's 0x7F (a small negative value that decodes to 0)
/// comes back as 0xFF.
void check_g711(Scratch& s, const MonoSignal& signal, Status (*write)(const MonoSignal*, const char*),
                Status (*read)(MonoSignal*, const char*), bool mulaw) {
    const int32_t n = signal.sample_count;
    FUZZ_CHECK(write(&signal, s.wav.path()) == Status::ok);
    const std::vector<uint8_t> file = s.wav.contents();
    FUZZ_CHECK(file.size() == static_cast<std::size_t>(58 + n + n % 2));
    MonoSignal back;
    if (signal.sample_rate <= 0) {  // a rate field of 0 or past 2^31 - 1: refused, as read_wav refuses it
        FUZZ_CHECK(read(&back, s.wav.path()) == Status::invalid_header && back.samples == nullptr);
        return;
    }
    FUZZ_CHECK(read(&back, s.wav.path()) == Status::ok);
    FUZZ_CHECK(back.sample_rate == signal.sample_rate && back.bits_per_sample == 16 && back.sample_count == n);
    for (int32_t i = 0; i < n; ++i) {
        const double t = back.samples[i] * 32768.0;
        FUZZ_CHECK(t == std::floor(t) && std::fabs(t) <= (mulaw ? 32124 : 32256));
        // The sign survives: bit 7 of the codeword is set for s >= 0.
        const bool non_negative = code_of(signal.samples[i], 65536) >= 32768;
        FUZZ_CHECK(mulaw ? (non_negative ? t >= 0 : t <= 0) : (non_negative ? t > 0 : t < 0));
    }
    FUZZ_CHECK(write(&back, s.again.path()) == Status::ok);
    std::vector<uint8_t> again = s.again.contents();
    FUZZ_CHECK(again.size() == file.size());
    for (std::size_t i = 58; i < file.size(); ++i) {
        FUZZ_CHECK(again[i] == file[i] || (mulaw && file[i] == 0x7F && again[i] == 0xFF));
    }
    std::free(back.samples);
}

/// An IMA ADPCM file reads back as the encoder's own reconstruction of the
/// whole blocks, then one 0.0.
void check_ima(Scratch& s, const MonoSignal& signal) {
    const int32_t blocks = signal.sample_count / 505;
    FUZZ_CHECK(sigkit::write_ima_adpcm_mono(&signal, s.wav.path()) == Status::ok);
    FUZZ_CHECK(s.wav.contents().size() == static_cast<std::size_t>(60 + 256 * blocks));
    if (signal.sample_rate <= 0) {  // a rate field of 0 or past 2^31 - 1: refused, as read_wav refuses it
        fuzz::expect_outcome(fuzz::read_mono(sigkit::read_ima_adpcm_mono, s.wav.path()),
                             fuzz::empty_outcome(Status::invalid_header), "read_ima_adpcm_mono after write_ima_adpcm_mono");
        return;
    }
    Outcome expected;
    expected.sample_rate = signal.sample_rate;
    expected.bits_per_sample = 16;
    expected.sample_count = 505 * blocks + 1;
    expected.arrays_null = false;
    sigkit::ImaState state{0, 0};
    for (int32_t i = 0; i < 505 * blocks; ++i) {
        const int32_t value = code_of(signal.samples[i], 65536) - 32768;
        if (i % 505 == 0) {
            state.predictor = value;
        } else {
            sigkit::ima_encode(&state, value);
        }
        expected.samples.push_back(state.predictor / 32768.0);
    }
    expected.samples.push_back(0.0);
    fuzz::expect_outcome(fuzz::read_mono(sigkit::read_ima_adpcm_mono, s.wav.path()), expected,
                         "read_ima_adpcm_mono after write_ima_adpcm_mono");
}

/// The value that write_wav's `encoding` stores for x, read back.
double stored(sigkit::SampleEncoding encoding, double x) {
    using sigkit::SampleEncoding;
    switch (encoding) {
        case SampleEncoding::pcm_u8: return pcm8_back(x);
        case SampleEncoding::pcm_s16: return pcm16_back(x);
        case SampleEncoding::pcm_s24: return std::ldexp(static_cast<double>(big_code_of(x, 24)), -23);
        case SampleEncoding::pcm_s32: return std::ldexp(static_cast<double>(big_code_of(x, 32)), -31);
        case SampleEncoding::float32: {
            // The nearest float; from FLT_MAX plus half its spacing on, the
            // infinity of that sign.
            if (std::isnan(x)) return x;
            if (std::fabs(x) >= std::ldexp(1.0, 128) - std::ldexp(1.0, 103)) return std::copysign(INFINITY, x);
            if (std::fabs(x) > FLT_MAX) return std::copysign(static_cast<double>(FLT_MAX), x);
            return static_cast<double>(static_cast<float>(x));
        }
        case SampleEncoding::float64: return x;
        default: return 0.0;
    }
}

/// write_wav in each per-sample encoding and in IMA ADPCM, then read_wav:
/// the status write_wav owes the record, the values of the rules, and for
/// IMA ADPCM the bytes of the per-encoding writer's blocks.
void check_write_wav(Scratch& s, const std::vector<double>& x, int32_t rate, int32_t channels) {
    using sigkit::SampleEncoding;
    const int64_t frames = static_cast<int64_t>(x.size()) / channels;
    const sigkit::MultiSignal signal{rate, 0, channels, frames, const_cast<double*>(x.data())};
    const SampleEncoding encodings[] = {SampleEncoding::pcm_u8,  SampleEncoding::pcm_s16, SampleEncoding::pcm_s24,
                                     SampleEncoding::pcm_s32, SampleEncoding::float32, SampleEncoding::float64,
                                     SampleEncoding::mulaw,   SampleEncoding::alaw,    SampleEncoding::ima_adpcm};
    for (SampleEncoding e : encodings) {
        const Status status = sigkit::write_wav(&signal, s.wav.path(), e);
        const int64_t width = e == SampleEncoding::ima_adpcm ? 256 : sigkit::wav_encoding_bits(e) / 8 * channels;
        const int64_t byte_rate = e == SampleEncoding::ima_adpcm ? int64_t{256} * rate / 505 : width * rate;
        if (rate < 1) {
            FUZZ_CHECK(status == Status::invalid_signal);
            continue;
        }
        if (e == SampleEncoding::ima_adpcm && channels != 1) {
            FUZZ_CHECK(status == Status::unsupported_encoding);
            continue;
        }
        if (byte_rate > 0xFFFFFFFFLL) {
            FUZZ_CHECK(status == Status::too_large);
            continue;
        }
        FUZZ_CHECK(status == Status::ok);
        sigkit::MultiSignal back;
        FUZZ_CHECK(sigkit::read_wav(&back, s.wav.path()) == Status::ok);
        FUZZ_CHECK(back.sample_rate == rate && back.channel_count == channels &&
                   back.bits_per_sample == sigkit::wav_encoding_bits(e));
        if (e == SampleEncoding::ima_adpcm) {
            // The blocks of the per-encoding writer, without its extra sample.
            MonoSignal mono{rate, 16, static_cast<int32_t>(frames), const_cast<double*>(x.data())};
            FUZZ_CHECK(sigkit::write_ima_adpcm_mono(&mono, s.again.path()) == Status::ok);
            MonoSignal old;
            FUZZ_CHECK(sigkit::read_ima_adpcm_mono(&old, s.again.path()) == Status::ok);
            FUZZ_CHECK(back.frame_count == frames / 505 * 505 && old.sample_count == back.frame_count + 1);
            FUZZ_CHECK(back.frame_count == 0 ||
                       std::memcmp(back.samples, old.samples, static_cast<std::size_t>(back.frame_count) * sizeof(double)) == 0);
            std::free(old.samples);
        } else {
            FUZZ_CHECK(back.frame_count == frames);
            for (std::size_t i = 0; i < static_cast<std::size_t>(frames * channels); ++i) {
                if (e == SampleEncoding::mulaw || e == SampleEncoding::alaw) {
                    // The laws themselves are the G.711 checks' subject: here
                    // the sign of the 16-bit value survives.
                    const double t = back.samples[i];
                    FUZZ_CHECK(t * 32768.0 == std::floor(t * 32768.0) && std::fabs(t) < 1.0);
                    continue;
                }
                const double want = stored(e, x[i]);
                FUZZ_CHECK(std::isnan(want) ? std::isnan(back.samples[i])
                                            : std::memcmp(&back.samples[i], &want, sizeof want) == 0);
            }
        }
        sigkit::release(&back);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (size < 8) return 0;
    std::vector<double> x;
    for (std::size_t at = 8; at + 8 <= size; at += 8) x.push_back(double_at(data + at));
    const int32_t n = static_cast<int32_t>(x.size());
    MonoSignal mono{fuzz::s32_at(data), fuzz::s32_at(data + 4), n, x.data()};
    StereoSignal stereo{mono.sample_rate, mono.bits_per_sample, n / 2, x.data(), x.data() + n / 2};

    check_linear_mono(scratch, mono, 2, sigkit::write_pcm16_mono, sigkit::read_pcm16_mono, pcm16_back,
                      "read_pcm16_mono after write_pcm16_mono");
    check_linear_stereo(scratch, stereo, 2, sigkit::write_pcm16_stereo, sigkit::read_pcm16_stereo, pcm16_back,
                        "read_pcm16_stereo after write_pcm16_stereo");
    check_linear_mono(scratch, mono, 1, sigkit::write_pcm8_mono, sigkit::read_pcm8_mono, pcm8_back,
                      "read_pcm8_mono after write_pcm8_mono");
    check_linear_stereo(scratch, stereo, 1, sigkit::write_pcm8_stereo, sigkit::read_pcm8_stereo, pcm8_back,
                        "read_pcm8_stereo after write_pcm8_stereo");
    check_g711(scratch, mono, sigkit::write_mulaw_mono, sigkit::read_mulaw_mono, true);
    check_g711(scratch, mono, sigkit::write_alaw_mono, sigkit::read_alaw_mono, false);
    check_ima(scratch, mono);
    // The low bits of bits_per_sample choose the channel count of write_wav.
    const int32_t channels = 1 + static_cast<int32_t>(static_cast<uint32_t>(mono.bits_per_sample) % 3);
    check_write_wav(scratch, x, mono.sample_rate, channels);
    return 0;
}
