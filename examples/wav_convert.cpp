// wav_convert: converts a WAV file between the encodings sigkit reads and
// writes.
//
//   wav_convert <input.wav> <output.wav> <encoding>
//
// The input's encoding is told from its header (format tag, channel count,
// bits per sample). <encoding> is one of pcm8, pcm16, mulaw, alaw, ima_adpcm.
// Linear PCM keeps the input's channel count; the other encodings hold mono
// only.

#include <sigkit/sigkit.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Encoding { pcm8, pcm16, mulaw, alaw, ima_adpcm };

struct Named {
    const char* name;
    Encoding encoding;
};
constexpr Named encodings[] = {{"pcm8", Encoding::pcm8},
                               {"pcm16", Encoding::pcm16},
                               {"mulaw", Encoding::mulaw},
                               {"alaw", Encoding::alaw},
                               {"ima_adpcm", Encoding::ima_adpcm}};

const char* name_of(Encoding e) {
    for (const Named& n : encodings) {
        if (n.encoding == e) return n.name;
    }
    return "?";
}

bool parse_encoding(const char* text, Encoding* out) {
    for (const Named& n : encodings) {
        if (std::strcmp(text, n.name) == 0) {
            *out = n.encoding;
            return true;
        }
    }
    return false;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "wav_convert: %s\n", message.c_str());
    return 1;
}

// Tells the encoding and channel count from the first 36 bytes of the header.
bool identify(const char* path, Encoding* encoding, int* channels, std::string* why) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        *why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char h[36];
    const bool complete = std::fread(h, 1, sizeof h, f) == sizeof h;
    std::fclose(f);
    if (!complete || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) {
        *why = std::string(path) + ": not a WAV file";
        return false;
    }
    const int tag = h[20] | h[21] << 8;
    *channels = h[22] | h[23] << 8;
    const int bits = h[34] | h[35] << 8;
    const bool mono = *channels == 1;
    if (tag == 1 && bits == 8 && (mono || *channels == 2)) {
        *encoding = Encoding::pcm8;
    } else if (tag == 1 && bits == 16 && (mono || *channels == 2)) {
        *encoding = Encoding::pcm16;
    } else if (tag == 7 && mono) {
        *encoding = Encoding::mulaw;
    } else if (tag == 6 && mono) {
        *encoding = Encoding::alaw;
    } else if (tag == 0x11 && mono) {
        *encoding = Encoding::ima_adpcm;
    } else {
        *why = std::string(path) + ": unsupported encoding (format tag " + std::to_string(tag) + ", " +
               std::to_string(*channels) + " channels, " + std::to_string(bits) + " bits)";
        return false;
    }
    return true;
}

sigkit::WavStatus read_mono(Encoding e, sigkit::MonoSignal* s, const char* path) {
    switch (e) {
        case Encoding::pcm8: return sigkit::read_pcm8_mono(s, path);
        case Encoding::pcm16: return sigkit::read_pcm16_mono(s, path);
        case Encoding::mulaw: return sigkit::read_mulaw_mono(s, path);
        case Encoding::alaw: return sigkit::read_alaw_mono(s, path);
        case Encoding::ima_adpcm: return sigkit::read_ima_adpcm_mono(s, path);
    }
    return sigkit::WavStatus::unexpected_layout;
}

sigkit::WavStatus write_mono(Encoding e, sigkit::MonoSignal* s, const char* path) {
    switch (e) {
        case Encoding::pcm8: s->bits_per_sample = 8; return sigkit::write_pcm8_mono(s, path);
        case Encoding::pcm16: s->bits_per_sample = 16; return sigkit::write_pcm16_mono(s, path);
        case Encoding::mulaw: return sigkit::write_mulaw_mono(s, path);
        case Encoding::alaw: return sigkit::write_alaw_mono(s, path);
        case Encoding::ima_adpcm: return sigkit::write_ima_adpcm_mono(s, path);
    }
    return sigkit::WavStatus::invalid_signal;
}

int report(const char* verb, const char* path, sigkit::WavStatus status) {
    return fail(std::string("cannot ") + verb + " " + path + ": " + sigkit::wav_status_message(status));
}

}  // namespace

int main(int argc, char** argv) {
    Encoding target;
    if (argc != 4 || !parse_encoding(argv[3], &target)) {
        std::fprintf(stderr,
                     "usage: wav_convert <input.wav> <output.wav> <encoding>\n"
                     "  encoding: pcm8, pcm16, mulaw, alaw or ima_adpcm\n");
        return 2;
    }
    const char* input = argv[1];
    const char* output = argv[2];

    Encoding source;
    int channels = 0;
    std::string why;
    if (!identify(input, &source, &channels, &why)) return fail(why);

    if (channels == 2) {
        if (target != Encoding::pcm8 && target != Encoding::pcm16) {
            return fail(std::string(name_of(target)) + " holds mono only, and " + input + " is stereo");
        }
        sigkit::StereoSignal s;
        sigkit::WavStatus st = source == Encoding::pcm8 ? sigkit::read_pcm8_stereo(&s, input)
                                                        : sigkit::read_pcm16_stereo(&s, input);
        if (st == sigkit::WavStatus::ok) {
            s.bits_per_sample = target == Encoding::pcm8 ? 8 : 16;
            st = target == Encoding::pcm8 ? sigkit::write_pcm8_stereo(&s, output)
                                          : sigkit::write_pcm16_stereo(&s, output);
            std::free(s.left);
            std::free(s.right);
            return st == sigkit::WavStatus::ok ? 0 : report("write", output, st);
        }
        std::free(s.left);
        std::free(s.right);
        return report("read", input, st);
    }

    sigkit::MonoSignal s;
    sigkit::WavStatus st = read_mono(source, &s, input);
    if (st != sigkit::WavStatus::ok) {
        std::free(s.samples);
        return report("read", input, st);
    }
    st = write_mono(target, &s, output);
    std::free(s.samples);
    return st == sigkit::WavStatus::ok ? 0 : report("write", output, st);
}
