#pragma once
// The checks every AudioReader target makes on one input, whatever its
// format: the file read from its path (a regular file, which can seek) and
// the same bytes read from a stream that cannot seek (as a pipe or standard
// input), each in blocks of varying sizes, and a seek on the file.
//
// What must hold:
//   - a read never hands out more frames than asked; after the end a read
//     gives ok and no frames, after a failure the same status and no frames;
//   - a reader that ends with ok has handed out exactly the frames its
//     header declared (when it declared a count);
//   - the file and the stream agree (MP3 aside, see the .cpp): the same format, channels, rate, bits
//     and encoding when both open; the same samples, bit for bit, when both
//     end with ok; otherwise the shorter run's samples are the first samples
//     of the longer one (each reader hands out only the file's samples);
//   - after a seek on a lossless format (FLAC, WAV, Wave64, AIFF) and Ogg
//     Vorbis the next samples are those of the whole read at that frame.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sigkit/audio/info.hpp"
#include "sigkit/core/status.hpp"

namespace fuzz {

/// What one reader did with an input.
struct AudioRun {
    sigkit::Status open_status = sigkit::Status::ok;
    sigkit::AudioInfo info{};
    sigkit::Status status = sigkit::Status::ok;  ///< of the last read
    std::vector<double> samples;                  ///< interleaved, as handed out
    bool capped = false;                          ///< stopped at the sample cap, not at the end
};

/// At most this many samples are read from one input, so that a small input
/// whose header claims hours of audio still runs fast.
constexpr std::size_t audio_run_sample_cap = std::size_t{1} << 21;

/// Reads the file at `path` (the whole input, `seed` varies the block sizes)
/// through AudioReader, checking the rules of a single read above.
AudioRun read_audio_path(const char* path, uint32_t seed);

/// The same for `size` bytes at `data` read from a stream that cannot seek.
AudioRun read_audio_stream(const uint8_t* data, std::size_t size, uint32_t seed);

/// Runs every check above on one input, written to a scratch file of its own.
void check_audio_reader(const uint8_t* data, std::size_t size);

/// Whether `shorter` is `longer` cut to its length, bit for bit.
bool is_prefix(const std::vector<double>& shorter, const std::vector<double>& longer);

}  // namespace fuzz
