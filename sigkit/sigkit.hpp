#pragma once
// sigkit: audio file input and output, windowed-sinc FIR filters and sample-rate
// conversion.
//
// Conventions
//   - Samples are doubles with the nominal range -1 .. +1.
//   - Cut-off frequencies are in cycles per sample (fractions of the sample
//     rate). A filter of order J has J + 1 coefficients centred on index J/2.
//   - Arrays belong to the caller. A reader fills a record with arrays made
//     by std::calloc or sigkit::allocate_doubles; the caller releases them
//     with std::free, sigkit::release, or a SignalHolder.
//   - Filtering routines add into their output array; pass it zero-filled.
//   - Argument order, for every free function: what the call reads first
//     (input arrays and records, an array followed by its count, then the
//     values that shape the work: coefficients, channels, rates, lengths,
//     options), what it writes last (arrays, records it fills, results and
//     counts); an output array is followed by its capacity where the call
//     is given the room it may fill; a parameter with a default value
//     (resample's threads) comes last of all. A record the call updates in
//     place (ChannelLevels, ImaState, AudioMetadata) comes first, as the
//     object of a member call would.
//       fir_filter(input, count, coefficients, order, output);
//       mono_from_multi(in, channel, out);
//       map_channels(in, mapping, out);
//     Two exceptions, kept as they are: the file functions of wav/, aiff/
//     and audio/ take the record first and the path second, whether they
//     fill it or write it (read_wav(record, path), probe_wav(info, path),
//     write_wav(record, path, encoding)); and the FIR designs
//     (design_lowpass and its kin, fir/design.hpp) take the window after
//     the coefficients they write, since both are arrays of doubles that no
//     overload could tell apart. The earlier output-first orders of the
//     record conversions, hann_window, kaiser_window and fir_filter still
//     compile, deprecated, for one release.
//   - Every routine that can fail returns a [[nodiscard]] sigkit::Status
//     (core/status.hpp), one vocabulary for the whole library, with
//     status_message for its text; the library never throws or prints.
//   - Layout: core/ (records, statuses, allocation, CPU dispatch) is below
//     the codecs (codec/), then the parts wav/, aiff/, au/, fir/, resample/,
//     analysis/ and audio/ (above wav/, aiff/ and au/);
//     a part uses the core
//     and the public headers of the parts below it, never their internal/.
//
// Objects that hold state
//   The streaming readers and writers (WavReader, WavWriter, AiffReader,
//   AiffWriter, AudioReader, AudioWriter), the stateful
//   filter (FirStream), the resampler (Resampler), the loudness meter
//   (LoudnessMeter) and the channel mapper (ChannelMapper) share one shape:
//   - A default-constructed object is empty. It is made by a member that
//     returns a Status: open(...) for files and streams, create(...) for
//     processors. On failure the object stays empty; nothing was allocated
//     and, for argument errors, no file was touched.
//   - Objects move and never copy. The destructor releases everything the
//     object holds (a writer's destructor also finishes its file, but drops
//     the status of doing so: call close() to learn it).
//   - is_open() (and explicit operator bool) tells whether it holds
//     something; a call on an empty object returns Status::invalid_argument.
//   - A call that can fail returns Status; inputs come first, out-parameters
//     (written counts, results) last. Frame counts are int64_t.
//   - Queries that cannot fail return their value: info(), metadata(),
//     latency(), position(), frames(), state_bytes().
//   - One object is used by one thread at a time; different objects are
//     independent.
//
//     sigkit::Resampler r;
//     if (sigkit::Status st = r.create(44100, 48000, 2, sigkit::ResampleQuality::high,
//                                      sigkit::FilterDelay::compensated);
//         st != sigkit::Status::ok) {
//         std::puts(sigkit::status_message(st));
//     }
//     int64_t written = 0;
//     if (r.process(in, n, out, capacity, &written) != sigkit::Status::ok) { ... }
//
//   - WAV files from elsewhere: probe_wav (info.hpp) tells what a file holds,
//     read_wav and write_wav (wav_file.hpp) move any encoding and channel
//     count to and from a MultiSignal (samples interleaved frame by frame);
//     WavReader and WavWriter (stream.hpp) do the same a block at a time,
//     for files of any length and for pipes.
//     The per-encoding readers and writers keep their fixed layouts: 8- and
//     16-bit linear PCM in mono and stereo (pcm8.hpp, pcm16.hpp), G.711
//     mu-law and A-law in mono (g711.hpp), IMA ADPCM in mono
//     (ima_adpcm.hpp); they find their chunks wherever a file puts them and
//     say format_mismatch when its format is not theirs. A G.711 or IMA
//     ADPCM reader reports bits_per_sample 16.
//   - Audio files of any format (sigkit/audio/): probe_audio, read_audio,
//     write_audio and the streaming AudioReader and AudioWriter; an input's
//     format is told from its first bytes. WAV goes through the WAV code
//     unchanged, AIFF and AIFF-C through sigkit/aiff/ (probe_aiff,
//     AiffReader, AiffWriter), AU through sigkit/au/ (AuReader, AuWriter);
//     FLAC, MP3, Ogg Vorbis and Opus need libFLAC, libmpg123,
//     libvorbisfile and libopusfile when sigkit is built. Every format is one row of
//     the table audio_formats() shows (audio/format.hpp).
//   - Filters that keep their state between blocks: FirStream
//     (fir/fir_stream.hpp) gives for any cut of a signal into blocks exactly
//     what fir_filter gives on the whole, with its delay left in or taken
//     out (FilterDelay, core/delay.hpp, which the Resampler shares). Kaiser designs and frequency
//     responses: fir/kaiser.hpp, fir/frequency_response.hpp.
//   - Sample-rate conversion from any rate to any rate (sigkit/resample/):
//     resample() on a MultiSignal in one call, or a Resampler a block at a
//     time; the same doubles on every machine and for every cut into blocks.
//   - The peak and RMS level of each channel of a signal read block by
//     block: ChannelLevels and levels_add (analysis/levels.hpp). Loudness
//     as broadcasters measure it (EBU R 128: LUFS, loudness range, true
//     peak): LoudnessMeter and measure_loudness (analysis/loudness.hpp).
//   - Channel changes (downmix to mono by averaging, one channel picked,
//     mono to N): map_channels and ChannelMapper (core/channels.hpp).
//     Dither keyed by position, for writers of integer encodings:
//     tpdf_dither (core/dither.hpp) and WavWriterOptions::dither.
//   - Metadata (tags, broadcast information, markers and their labels,
//     loops, other chunks as bytes): the AudioMetadata record
//     (core/metadata.hpp), read by WavReader::metadata (and
//     AudioReader::metadata), written through WavWriterOptions::metadata,
//     moved to another rate by metadata_for_rate.
//
// Reading a file, low-pass filtering its first channel and writing it back:
//
//   sigkit::SignalHolder<sigkit::MultiSignal> in;
//   if (sigkit::read_wav(in.get(), "in.wav") != sigkit::Status::ok) { ... }
//   sigkit::SignalHolder<sigkit::MonoSignal> x, y;
//   if (sigkit::mono_from_multi(in.get(), 0, x.get()) != sigkit::Status::ok) { ... }
//   const int32_t order = 100;                       // 101 taps
//   double* window = static_cast<double*>(std::calloc(order + 1, sizeof(double)));
//   double* h = static_cast<double*>(std::calloc(order + 1, sizeof(double)));
//   sigkit::hann_window(order + 1, window);
//   sigkit::design_lowpass(0.1, order, h, window);  // cut-off at 0.1 * sample rate
//   *y = *x;
//   y->bits_per_sample = 16;                         // what write_pcm16_mono stores
//   y->samples = static_cast<double*>(std::calloc(x->sample_count, sizeof(double)));
//   sigkit::fir_filter(x->samples, x->sample_count, h, order, y->samples);
//   sigkit::Status st = sigkit::write_pcm16_mono(y.get(), "out.wav");
//   if (st != sigkit::Status::ok) std::puts(sigkit::status_message(st));
//   std::free(h); std::free(window);                 // x and y free their own
//
// Converting a file to 48 kHz:
//
//   sigkit::SignalHolder<sigkit::MultiSignal> out;
//   if (sigkit::resample(in.get(), 48000, sigkit::ResampleQuality::high, out.get()) != sigkit::Status::ok) {
//       ...
//   }
//   if (sigkit::write_wav(out.get(), "out.wav", sigkit::SampleEncoding::pcm_s24) != sigkit::Status::ok) { ... }

#include "sigkit/aiff/aiff.hpp"
#include "sigkit/analysis/analysis.hpp"
#include "sigkit/audio/audio.hpp"
#include "sigkit/codec/codec.hpp"
#include "sigkit/core/core.hpp"
#include "sigkit/fir/fir.hpp"
#include "sigkit/resample/resample.hpp"
#include "sigkit/version.hpp"
#include "sigkit/wav/wav.hpp"
