#include "programs/common/sweep.hpp"

#include <cstdint>

#include "sigkit/core/cpu.hpp"

#ifdef SIGKIT_X86_VECTORS
#include <immintrin.h>
#endif

namespace sweep {

namespace {


// Period in whole samples for a frequency, truncated toward zero.
int32_t period_of(double sample_rate, double frequency) {
    return static_cast<int32_t>(sample_rate / frequency);
}

bool valid_frequency(double sample_rate, double frequency) {
    return frequency > 0.0 && frequency <= sample_rate;
}

// The two per-sample formulas. Every path evaluates exactly these, operation
// for operation, one sample per vector lane; only how many samples go at
// once differs.
//   frequency i:        ((last - first) * i) / span + first
//   ramp position t:    1 - (t * 2) / period

void frequencies_plain(double* f, int32_t begin, int32_t end, double first, double last, double span) {
    for (int32_t i = begin; i < end; ++i) f[i] = ((last - first) * static_cast<double>(i)) / span + first;
}

void ramp_plain(double* out, int32_t begin, int32_t end, int32_t period) {
    for (int32_t t = begin; t < end; ++t) {
        out[t] = 1.0 - (static_cast<double>(t) * 2.0) / static_cast<double>(period);
    }
}

#ifdef SIGKIT_X86_VECTORS
__attribute__((target("avx2"))) void frequencies_avx2(double* f, int32_t count, double first, double last,
                                                      double span) {
    const __m256d difference = _mm256_set1_pd(last - first), spans = _mm256_set1_pd(span),
                  firsts = _mm256_set1_pd(first);
    __m256d index = _mm256_setr_pd(0, 1, 2, 3);  // whole numbers: adding 4 is exact
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, index = _mm256_add_pd(index, _mm256_set1_pd(4))) {
        const __m256d scaled = _mm256_div_pd(_mm256_mul_pd(difference, index), spans);
        _mm256_storeu_pd(f + i, _mm256_add_pd(scaled, firsts));
    }
    frequencies_plain(f, i, count, first, last, span);
}

__attribute__((target("avx2"))) void ramp_avx2(double* out, int32_t count, int32_t period) {
    const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0),
                  periods = _mm256_set1_pd(static_cast<double>(period));
    __m256d t = _mm256_setr_pd(0, 1, 2, 3);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4, t = _mm256_add_pd(t, _mm256_set1_pd(4))) {
        const __m256d fall = _mm256_div_pd(_mm256_mul_pd(t, two), periods);
        _mm256_storeu_pd(out + i, _mm256_sub_pd(one, fall));
    }
    ramp_plain(out, i, count, period);
}

__attribute__((target("avx512f"))) void frequencies_avx512(double* f, int32_t count, double first, double last,
                                                           double span) {
    const __m512d difference = _mm512_set1_pd(last - first), spans = _mm512_set1_pd(span),
                  firsts = _mm512_set1_pd(first);
    __m512d index = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);  // whole numbers: adding 8 is exact
    int32_t i = 0;
    for (; i + 8 <= count; i += 8, index = _mm512_add_pd(index, _mm512_set1_pd(8))) {
        const __m512d scaled = _mm512_div_pd(_mm512_mul_pd(difference, index), spans);
        _mm512_storeu_pd(f + i, _mm512_add_pd(scaled, firsts));
    }
    frequencies_plain(f, i, count, first, last, span);
}

__attribute__((target("avx512f"))) void ramp_avx512(double* out, int32_t count, int32_t period) {
    const __m512d one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0),
                  periods = _mm512_set1_pd(static_cast<double>(period));
    __m512d t = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8, t = _mm512_add_pd(t, _mm512_set1_pd(8))) {
        const __m512d fall = _mm512_div_pd(_mm512_mul_pd(t, two), periods);
        _mm512_storeu_pd(out + i, _mm512_sub_pd(one, fall));
    }
    ramp_plain(out, i, count, period);
}
#endif

void frequencies_on(sigkit::KernelPath path, double* f, int32_t count, double first, double last, double span) {
#ifdef SIGKIT_X86_VECTORS
    if (path == sigkit::KernelPath::avx512 && sigkit::kernel_path_supported(path)) {
        return frequencies_avx512(f, count, first, last, span);
    }
    if (path == sigkit::KernelPath::avx2 && sigkit::kernel_path_supported(path)) {
        return frequencies_avx2(f, count, first, last, span);
    }
#else
    (void)path;
#endif
    frequencies_plain(f, 0, count, first, last, span);
}

// Positions 0 .. count - 1 of one cycle of the given period.
void ramp_on(sigkit::KernelPath path, double* out, int32_t count, int32_t period) {
#ifdef SIGKIT_X86_VECTORS
    if (path == sigkit::KernelPath::avx512 && sigkit::kernel_path_supported(path)) {
        return ramp_avx512(out, count, period);
    }
    if (path == sigkit::KernelPath::avx2 && sigkit::kernel_path_supported(path)) {
        return ramp_avx2(out, count, period);
    }
#else
    (void)path;
#endif
    ramp_plain(out, 0, count, period);
}

}  // namespace


void generate_sweep_reference(sigkit::MonoSignal* signal, double* frequencies, double start_hz, double end_hz) {
    const int32_t count = signal->sample_count;
    const double rate = static_cast<double>(signal->sample_rate);
    // The table rises linearly, so its ends bound every element.
    if (count < 2 || !valid_frequency(rate, start_hz) || !valid_frequency(rate, end_hz)) return;

    frequencies[0] = start_hz;
    frequencies[count - 1] = end_hz;
    const double first = frequencies[0];
    const double last = frequencies[count - 1];
    const double span = static_cast<double>(count - 1);
    for (int32_t i = 0; i < count; ++i) {
        frequencies[i] = ((last - first) * static_cast<double>(i)) / span + first;
    }

    int32_t period = period_of(rate, frequencies[0]);
    int32_t t = 0;
    for (int32_t j = 0; j < count; ++j) {
        signal->samples[j] = 1.0 - (static_cast<double>(t) * 2.0) / static_cast<double>(period);
        ++t;
        if (t >= period) {
            period = period_of(rate, frequencies[j]);
            t = 0;
        }
    }
}

void generate_sweep_on(sigkit::KernelPath path, sigkit::MonoSignal* signal, double* frequencies, double start_hz,
                       double end_hz) {
    if (path == sigkit::KernelPath::reference) return generate_sweep_reference(signal, frequencies, start_hz, end_hz);
    const int32_t count = signal->sample_count;
    const double rate = static_cast<double>(signal->sample_rate);
    if (count < 2 || !valid_frequency(rate, start_hz) || !valid_frequency(rate, end_hz)) return;

    frequencies[0] = start_hz;
    frequencies[count - 1] = end_hz;
    const double first = frequencies[0];
    const double last = frequencies[count - 1];
    frequencies_on(path, frequencies, count, first, last, static_cast<double>(count - 1));

    // Cycle by cycle: positions 0 .. period - 1 (the last cycle possibly
    // cut short), then the next period from the frequency of the cycle's
    // last sample.
    int32_t period = period_of(rate, frequencies[0]);
    int32_t j = 0;
    while (j < count && period >= 1) {
        const int32_t length = period < count - j ? period : count - j;
        ramp_on(path, signal->samples + j, length, period);
        j += length;
        if (length == period) period = period_of(rate, frequencies[j - 1]);
    }
    // A period of 0 (a frequency that rounded to just above the sample
    // rate) is left to the sample-by-sample loop, from this cycle start on.
    for (int32_t t = 0; j < count; ++j) {
        signal->samples[j] = 1.0 - (static_cast<double>(t) * 2.0) / static_cast<double>(period);
        ++t;
        if (t >= period) {
            period = period_of(rate, frequencies[j]);
            t = 0;
        }
    }
}

void generate_sweep(sigkit::MonoSignal* signal, double* frequencies, double start_hz, double end_hz) {
    generate_sweep_on(sigkit::default_kernel_path(), signal, frequencies, start_hz, end_hz);
}

}  // namespace sweep
