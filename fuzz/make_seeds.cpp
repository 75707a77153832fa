// Makes the seed corpora of the fuzz targets: small valid files written by
// the library's own writers, and small signals for the writer target.
//
//   make_seeds DIR          writes DIR/<target>/<seed> for every target
//   make_seeds --check DIR  exits 1 unless DIR holds exactly those bytes
//
// The seeds are committed under fuzz/seeds; the check keeps them in step
// with the writers.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sigkit/aiff/aiff.hpp"
#include "sigkit/wav/wav.hpp"

namespace {

using sigkit::MonoSignal;
using sigkit::StereoSignal;
using sigkit::Status;
using Bytes = std::vector<unsigned char>;

struct Seed {
    std::string target;
    std::string name;
    Bytes bytes;
};

Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// n samples of a fading sawtooth that starts beyond full scale, in plain
/// arithmetic so that every build makes the same bytes.
std::vector<double> tones(int32_t n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const double saw = ((i * 37) % 200 - 100) / 100.0;
        x[static_cast<std::size_t>(i)] = 1.05 * saw * (1.0 - static_cast<double>(i) / (n + 1));
    }
    return x;
}

class SeedMaker {
public:
    explicit SeedMaker(std::filesystem::path scratch) : scratch_(std::move(scratch)) {}

    template <class Record>
    void file(const char* target, const char* name, Status (*write)(const Record*, const char*),
              const Record& record) {
        if (write(&record, scratch_.string().c_str()) != Status::ok) {
            std::fprintf(stderr, "cannot write the seed %s/%s\n", target, name);
            std::exit(1);
        }
        seeds.push_back({target, name, read_bytes(scratch_)});
    }

    /// A file of write_wav for read_wav's target.
    void multi(const char* name, sigkit::SampleEncoding encoding, int32_t channels, int64_t frames, const double* x) {
        const sigkit::MultiSignal signal{8000, 0, channels, frames, const_cast<double*>(x)};
        if (sigkit::write_wav(&signal, scratch_.string().c_str(), encoding) != Status::ok) {
            std::fprintf(stderr, "cannot write the seed read_wav/%s\n", name);
            std::exit(1);
        }
        seeds.push_back({"read_wav", name, read_bytes(scratch_)});
    }

    /// A file of AiffWriter for read_aiff's target.
    void aiff(const char* name, sigkit::SampleEncoding encoding, bool little_endian, int32_t channels, int64_t frames,
              const double* x) {
        sigkit::AiffWriter writer;
        sigkit::AiffWriterOptions options;
        options.little_endian = little_endian;
        if (writer.open(scratch_.string().c_str(), encoding, 8000, channels, options) != Status::ok ||
            writer.write(x, frames) != Status::ok || writer.close() != Status::ok) {
            std::fprintf(stderr, "cannot write the seed read_aiff/%s\n", name);
            std::exit(1);
        }
        seeds.push_back({"read_aiff", name, read_bytes(scratch_)});
    }

    /// A Wave64 file of WavWriter for read_w64's target.
    void w64(const char* name, sigkit::SampleEncoding encoding, int32_t channels, int64_t frames, const double* x) {
        sigkit::WavWriterOptions options;
        options.container = sigkit::WavContainer::w64;
        sigkit::WavWriter writer;
        if (writer.open(scratch_.string().c_str(), encoding, 8000, channels, options) != Status::ok ||
            writer.write(x, frames) != Status::ok || writer.close() != Status::ok) {
            std::fprintf(stderr, "cannot write the seed read_w64/%s\n", name);
            std::exit(1);
        }
        seeds.push_back({"read_w64", name, read_bytes(scratch_)});
    }

    /// Bytes made by hand, for layouts that no writer of ours makes.
    void bytes(const char* target, const char* name, Bytes b) { seeds.push_back({target, name, std::move(b)}); }

    /// A signal for the writer target: rate and bits, then the doubles.
    void signal(const char* name, int32_t rate, int32_t bits, const std::vector<double>& x) {
        Bytes b;
        auto put32 = [&b](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        put32(static_cast<uint32_t>(rate));
        put32(static_cast<uint32_t>(bits));
        for (double v : x) {
            uint64_t bits64;
            std::memcpy(&bits64, &v, sizeof v);
            for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(bits64 >> (8 * i)));
        }
        seeds.push_back({"write_read", name, b});
    }

    std::vector<Seed> seeds;

private:
    std::filesystem::path scratch_;
};

std::vector<Seed> make_seeds(const std::filesystem::path& scratch) {
    SeedMaker m(scratch);
    std::vector<double> x = tones(1010);
    std::vector<double> y = tones(7);
    for (double& v : y) v = -v;

    m.file("read_pcm16", "mono_5.wav", sigkit::write_pcm16_mono, MonoSignal{8000, 16, 5, x.data()});
    m.file("read_pcm16", "stereo_3.wav", sigkit::write_pcm16_stereo, StereoSignal{44100, 16, 3, x.data(), y.data()});
    m.file("read_pcm16", "empty.wav", sigkit::write_pcm16_mono, MonoSignal{8000, 16, 0, nullptr});

    m.file("read_pcm8", "mono_3.wav", sigkit::write_pcm8_mono, MonoSignal{8000, 8, 3, x.data()});
    m.file("read_pcm8", "stereo_2.wav", sigkit::write_pcm8_stereo, StereoSignal{22050, 8, 2, x.data(), y.data()});
    m.file("read_pcm8", "empty.wav", sigkit::write_pcm8_mono, MonoSignal{8000, 8, 0, nullptr});

    m.file("read_g711", "mulaw_3.wav", sigkit::write_mulaw_mono, MonoSignal{8000, 16, 3, x.data()});
    m.file("read_g711", "alaw_4.wav", sigkit::write_alaw_mono, MonoSignal{8000, 16, 4, y.data()});
    m.file("read_g711", "mulaw_empty.wav", sigkit::write_mulaw_mono, MonoSignal{8000, 16, 0, nullptr});

    m.file("read_ima_adpcm", "one_block.wav", sigkit::write_ima_adpcm_mono, MonoSignal{8000, 16, 505, x.data()});
    m.file("read_ima_adpcm", "two_blocks.wav", sigkit::write_ima_adpcm_mono, MonoSignal{44100, 16, 1010, x.data()});
    m.file("read_ima_adpcm", "header_only.wav", sigkit::write_ima_adpcm_mono, MonoSignal{8000, 16, 10, x.data()});

    m.multi("s24_stereo.wav", sigkit::SampleEncoding::pcm_s24, 2, 3, x.data());
    m.multi("float32_3ch.wav", sigkit::SampleEncoding::float32, 3, 2, x.data());
    m.multi("float64_mono.wav", sigkit::SampleEncoding::float64, 1, 2, x.data());
    m.multi("s32_mono.wav", sigkit::SampleEncoding::pcm_s32, 1, 2, x.data());
    m.multi("alaw_stereo.wav", sigkit::SampleEncoding::alaw, 2, 3, x.data());
    m.multi("ima_one_block.wav", sigkit::SampleEncoding::ima_adpcm, 1, 505, x.data());
    m.w64("s16_stereo.w64", sigkit::SampleEncoding::pcm_s16, 2, 3, x.data());
    m.w64("u8_mono.w64", sigkit::SampleEncoding::pcm_u8, 1, 3, x.data());
    m.w64("mulaw_mono.w64", sigkit::SampleEncoding::mulaw, 1, 5, x.data());
    m.w64("float32_3ch.w64", sigkit::SampleEncoding::float32, 3, 2, x.data());
    m.w64("ima_one_block.w64", sigkit::SampleEncoding::ima_adpcm, 1, 505, x.data());
    // By hand: a LIST chunk before the data, streaming sizes (RIFF and data
    // 0xFFFFFFFF), RF64 with ds64, and a stereo MS ADPCM block of 16 bytes
    // (predictors 0 and 6, deltas 16 and 300, then four frames of codes).
    auto le = [](uint64_t v, int n) {
        Bytes b;
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    auto id = [](const char* s) { return Bytes(s, s + 4); };
    const Bytes fmt16 = cat({id("fmt "), le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2)});
    const Bytes samples = cat({le(0x4000, 2), le(0xC000, 2), le(0x7FFF, 2)});
    m.bytes("read_wav", "list_before_data.wav",
            cat({id("RIFF"), le(4 + 24 + 14 + 8 + 6, 4), id("WAVE"), fmt16, id("LIST"), le(5, 4),
                 Bytes{'I', 'N', 'F', 'O', 'x', 0}, id("data"), le(6, 4), samples}));
    m.bytes("read_wav", "streaming.wav",
            cat({id("RIFF"), le(0xFFFFFFFF, 4), id("WAVE"), fmt16, id("data"), le(0xFFFFFFFF, 4), samples}));
    m.bytes("read_wav", "rf64.wav",
            cat({id("RF64"), le(0xFFFFFFFF, 4), id("WAVE"), id("ds64"), le(28, 4), le(4 + 36 + 24 + 8 + 6, 8), le(6, 8),
                 le(3, 8), le(0, 4), fmt16, id("data"), le(0xFFFFFFFF, 4), samples}));
    const Bytes ms_fmt = cat({id("fmt "), le(50, 4), le(2, 2), le(2, 2), le(8000, 4), le(8000, 4), le(16, 2), le(4, 2),
                              le(32, 2), le(4, 2), le(7, 2), le(256, 2), le(0, 2), le(512, 2), le(0xFF00, 2), le(0, 2),
                              le(0, 2), le(192, 2), le(64, 2), le(240, 2), le(0, 2), le(460, 2), le(0xFF30, 2),
                              le(392, 2), le(0xFF18, 2)});
    m.bytes("read_wav", "ms_adpcm_stereo.wav",
            cat({id("RIFF"), le(4 + 58 + 8 + 16, 4), id("WAVE"), ms_fmt, id("data"), le(16, 4),
                 Bytes{0, 6, 16, 0, 0x2C, 0x01, 0x10, 0x00, 0xF0, 0xFF, 0x08, 0x00, 0xF8, 0xFF, 0x17, 0x9E}}));

    m.aiff("s16_stereo.aif", sigkit::SampleEncoding::pcm_s16, false, 2, 3, x.data());
    m.aiff("s8_mono.aif", sigkit::SampleEncoding::pcm_u8, false, 1, 3, x.data());
    m.aiff("s24_sowt.aifc", sigkit::SampleEncoding::pcm_s24, true, 1, 3, x.data());
    m.aiff("float32_3ch.aifc", sigkit::SampleEncoding::float32, false, 3, 2, x.data());
    m.aiff("float64_mono.aifc", sigkit::SampleEncoding::float64, false, 1, 2, x.data());
    m.aiff("ulaw_stereo.aifc", sigkit::SampleEncoding::mulaw, false, 2, 3, x.data());
    m.aiff("alaw_mono.aifc", sigkit::SampleEncoding::alaw, false, 1, 3, x.data());
    // By hand: SSND (with an offset) before COMM after an odd chunk, and a
    // 12-bit COMM whose count passes the data.
    auto be = [](uint64_t v, int n) {
        Bytes b;
        for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return b;
    };
    const Bytes rate_8000 = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
    const Bytes aiff_samples = cat({be(0x4000, 2), be(0xC000, 2), be(0x7FF0, 2)});
    m.bytes("read_aiff", "ssnd_first.aif",
            cat({id("FORM"), be(4 + 12 + 24 + 26, 4), id("AIFF"), id("NAME"), be(3, 4), Bytes{'a', 'b', 'c', 0},
                 id("SSND"), be(16, 4), be(2, 4), be(0, 4), Bytes{0, 0}, aiff_samples, id("COMM"), be(18, 4),
                 be(1, 2), be(3, 4), be(12, 2), rate_8000}));
    m.bytes("read_aiff", "count_past_data.aif",
            cat({id("FORM"), be(4 + 26 + 22, 4), id("AIFF"), id("COMM"), be(18, 4), be(1, 2), be(5, 4), be(16, 2),
                 rate_8000, id("SSND"), be(14, 4), be(0, 4), be(0, 4), aiff_samples}));

    const double inf = std::numeric_limits<double>::infinity();
    m.signal("limits.sig", 8000, 16,
             {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, std::nan(""), inf, -inf, 1e300, -1e300, 3.0 / 32768, -3.0 / 32768,
              std::ldexp(1.0, -16), -std::ldexp(1.0, -16)});
    m.signal("eight_bit.sig", 11025, 8, std::vector<double>(x.begin(), x.begin() + 9));
    m.signal("empty.sig", 8000, 16, {});
    m.signal("two_blocks.sig", 48000, 16, x);
    return m.seeds;
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[argc - 1];
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("sigkit-seed-" + std::to_string(std::random_device{}()) + ".wav");
    const std::vector<Seed> seeds = make_seeds(scratch);
    std::filesystem::remove(scratch);

    int stale = 0;
    for (const Seed& seed : seeds) {
        const std::filesystem::path path = root / seed.target / seed.name;
        if (check) {
            if (!std::filesystem::is_regular_file(path) || read_bytes(path) != seed.bytes) {
                std::fprintf(stderr, "%s is missing or differs from what the writers make now\n", path.string().c_str());
                ++stale;
            }
            continue;
        }
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    if (check && stale > 0) {
        std::fprintf(stderr, "%d seeds out of date: rerun make_seeds on the seed directory\n", stale);
        return 1;
    }
    std::printf("%zu seeds %s\n", seeds.size(), check ? "up to date" : "written");
    return 0;
}
