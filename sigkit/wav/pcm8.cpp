#include "sigkit/wav/pcm8.hpp"

#include "sigkit/wav/internal/linear_pcm.hpp"
#include "sigkit/wav/sample_conversion.hpp"

namespace sigkit {

namespace {

double decode_pcm8(const unsigned char* p) { return pcm8_to_sample(*p); }

void encode_pcm8(internal::FileWriter& out, double x) {
    out.u8(static_cast<uint32_t>(quantize_unsigned(x, 256)));
}

}  // namespace

WavStatus read_pcm8_mono(MonoSignal* signal, const char* path) {
    return internal::read_linear_pcm_mono(signal, path, 1, decode_pcm8);
}

WavStatus write_pcm8_mono(const MonoSignal* signal, const char* path) {
    return internal::write_linear_pcm_mono(signal, path, 1, encode_pcm8);
}

WavStatus read_pcm8_stereo(StereoSignal* signal, const char* path) {
    return internal::read_linear_pcm_stereo(signal, path, 1, decode_pcm8);
}

WavStatus write_pcm8_stereo(const StereoSignal* signal, const char* path) {
    return internal::write_linear_pcm_stereo(signal, path, 1, encode_pcm8);
}

}  // namespace sigkit
