#include "sigkit/codec/sample_conversion.hpp"

namespace sigkit {

int32_t quantize_unsigned(double x, int32_t levels) {
    const double top = static_cast<double>(levels - 1);
    double v = (x + 1.0) * 0.5 * static_cast<double>(levels);
    if (v > top) {
        v = top;
    } else if (!(v >= 0.0)) {  // negative or NaN
        v = 0.0;
    }
    return static_cast<int32_t>(v + 0.5);
}

int16_t sample_to_pcm16(double x) {
    return static_cast<int16_t>(quantize_unsigned(x, 65536) - 32768);
}

double pcm16_to_sample(int16_t s) {
    return static_cast<double>(s) * (1.0 / 32768.0);
}

double pcm8_to_sample(uint8_t u) {
    return static_cast<double>(static_cast<int32_t>(u) - 128) * (1.0 / 128.0);
}

}  // namespace sigkit
