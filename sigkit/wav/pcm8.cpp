#include "sigkit/wav/pcm8.hpp"

#include "sigkit/wav/internal/linear_pcm.hpp"

namespace sigkit {

Status read_pcm8_mono(MonoSignal* signal, const char* path) {
    return internal::read_linear_pcm_mono(signal, path, SampleEncoding::pcm_u8);
}

Status write_pcm8_mono(const MonoSignal* signal, const char* path) {
    return internal::write_linear_pcm_mono(signal, path, SampleEncoding::pcm_u8);
}

Status read_pcm8_stereo(StereoSignal* signal, const char* path) {
    return internal::read_linear_pcm_stereo(signal, path, SampleEncoding::pcm_u8);
}

Status write_pcm8_stereo(const StereoSignal* signal, const char* path) {
    return internal::write_linear_pcm_stereo(signal, path, SampleEncoding::pcm_u8);
}

}  // namespace sigkit
