#pragma once
// sigkit: WAV input and output and windowed-sinc FIR filters.
//
// Conventions
//   - Samples are doubles with the nominal range -1 .. +1.
//   - Cut-off frequencies are in cycles per sample (fractions of the sample
//     rate). A filter of order J has J + 1 coefficients centred on index J/2.
//   - Arrays belong to the caller. A reader fills a record with arrays made
//     by std::calloc; the caller releases them with std::free.
//   - Filtering routines add into their output array; pass it zero-filled.
//   - Readers and writers return a WavStatus; the library never prints.
//   - WAV encodings, one header each under sigkit/wav/: 8- and 16-bit linear
//     PCM in mono and stereo (pcm8.hpp, pcm16.hpp), G.711 mu-law and A-law in
//     mono (g711.hpp), IMA ADPCM in mono (ima_adpcm.hpp). Readers decode to
//     doubles; a G.711 or IMA ADPCM reader reports bits_per_sample 16.
//
// Reading a file, low-pass filtering it and writing it back:
//
//   sigkit::MonoSignal in;
//   if (sigkit::read_pcm16_mono(&in, "in.wav") != sigkit::WavStatus::ok) { ... }
//   const int32_t order = 100;                       // 101 taps
//   double* window = static_cast<double*>(std::calloc(order + 1, sizeof(double)));
//   double* h = static_cast<double*>(std::calloc(order + 1, sizeof(double)));
//   sigkit::hann_window(window, order + 1);
//   sigkit::design_lowpass(0.1, order, h, window);  // cut-off at 0.1 * sample rate
//   sigkit::MonoSignal out = in;
//   out.samples = static_cast<double*>(std::calloc(in.sample_count, sizeof(double)));
//   sigkit::fir_filter(in.samples, out.samples, in.sample_count, h, order);
//   sigkit::WavStatus st = sigkit::write_pcm16_mono(&out, "out.wav");
//   if (st != sigkit::WavStatus::ok) std::puts(sigkit::wav_status_message(st));
//   std::free(out.samples); std::free(in.samples); std::free(h); std::free(window);

#include "sigkit/fir/fir.hpp"
#include "sigkit/resample/resample.hpp"
#include "sigkit/version.hpp"
#include "sigkit/wav/wav.hpp"
