#include "sigkit/wav/pcm16.hpp"

#include "sigkit/wav/internal/linear_pcm.hpp"
#include "sigkit/wav/sample_conversion.hpp"

namespace sigkit {

namespace {

double decode_pcm16(const unsigned char* p) {
    return pcm16_to_sample(internal::as_signed16(internal::le16(p)));
}

void encode_pcm16(internal::FileWriter& out, double x) {
    out.u16(static_cast<uint16_t>(sample_to_pcm16(x)));
}

}  // namespace

WavStatus read_pcm16_mono(MonoSignal* signal, const char* path) {
    return internal::read_linear_pcm_mono(signal, path, 2, decode_pcm16);
}

WavStatus write_pcm16_mono(const MonoSignal* signal, const char* path) {
    return internal::write_linear_pcm_mono(signal, path, 2, encode_pcm16);
}

WavStatus read_pcm16_stereo(StereoSignal* signal, const char* path) {
    return internal::read_linear_pcm_stereo(signal, path, 2, decode_pcm16);
}

WavStatus write_pcm16_stereo(const StereoSignal* signal, const char* path) {
    return internal::write_linear_pcm_stereo(signal, path, 2, encode_pcm16);
}

}  // namespace sigkit
