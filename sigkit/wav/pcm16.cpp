#include "sigkit/wav/pcm16.hpp"

#include "sigkit/wav/internal/linear_pcm.hpp"

namespace sigkit {

Status read_pcm16_mono(MonoSignal* signal, const char* path) {
    return internal::read_linear_pcm_mono(signal, path, SampleEncoding::pcm_s16);
}

Status write_pcm16_mono(const MonoSignal* signal, const char* path) {
    return internal::write_linear_pcm_mono(signal, path, SampleEncoding::pcm_s16);
}

Status read_pcm16_stereo(StereoSignal* signal, const char* path) {
    return internal::read_linear_pcm_stereo(signal, path, SampleEncoding::pcm_s16);
}

Status write_pcm16_stereo(const StereoSignal* signal, const char* path) {
    return internal::write_linear_pcm_stereo(signal, path, SampleEncoding::pcm_s16);
}

}  // namespace sigkit
