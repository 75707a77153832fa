// Differential fuzz target: every input is read by AudioReader and by
// libsndfile, an independent reader of the same formats. When both read it
// to its end without a complaint and call it the same format, they must
// agree on channels, rate, frames and samples:
//   - FLAC bit for bit (both give an n-bit code c as c / 2^(n-1));
//   - WAV, RF64, Wave64 and AIFF bit for bit (the same rule, floats as they
//     are stored) when the layout leaves no choice: the sample chunk's id
//     found once in the input, and that chunk the last, ending at the
//     input's end. Damaged layouts otherwise have more than one reading
//     (libsndfile takes a later "data" chunk, or sample bytes past a chunk
//     too short for a frame), where each reader keeps to its own rule;
//   - Ogg Vorbis, Opus and MP3, whose decoders give floats, within
//     lossy_tolerance of each other, with the same frame count (both remove
//     the encoder's delay and padding the stream declares). libsndfile
//     decodes Opus at the rate the header names as the input's: only a
//     48000 Hz stream is compared.
// Built only where libsndfile is found (see CMakeLists.txt).

#include <sndfile.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/support/audio_reader_check.hpp"
#include "fuzz/support/fuzz_support.hpp"
#include "sigkit/audio/format.hpp"

namespace {

/// The largest difference allowed between two decodings of a lossy stream
/// by the same decoder library: a few steps of a float near full scale.
constexpr double lossy_tolerance = 2.5e-7;

/// Whether libsndfile's major format and subtype name the format sigkit
/// found; `lossy` set for the formats compared within the tolerance.
bool same_format(sigkit::AudioFormat format, int sf_format, bool* lossy) {
    const int major = sf_format & SF_FORMAT_TYPEMASK;
    const int sub = sf_format & SF_FORMAT_SUBMASK;
    *lossy = false;
    switch (format) {
    case sigkit::AudioFormat::wav: return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
    case sigkit::AudioFormat::w64: return major == SF_FORMAT_W64;
    case sigkit::AudioFormat::aiff: return major == SF_FORMAT_AIFF;
    case sigkit::AudioFormat::flac: return major == SF_FORMAT_FLAC;
    case sigkit::AudioFormat::ogg_vorbis: *lossy = true; return major == SF_FORMAT_OGG && sub == SF_FORMAT_VORBIS;
    case sigkit::AudioFormat::opus: *lossy = true; return major == SF_FORMAT_OGG && sub == SF_FORMAT_OPUS;
#ifdef SF_FORMAT_MPEG
    case sigkit::AudioFormat::mp3: *lossy = true; return major == SF_FORMAT_MPEG;
#endif
    default: return false;
    }
}

/// Whether a WAV, Wave64 or AIFF input has one sample chunk, at its end.
bool one_reading(const sigkit::AudioInfo& info, const uint8_t* data, std::size_t size) {
    const char* id = info.format == sigkit::AudioFormat::aiff ? "SSND" : "data";
    std::size_t found = 0;
    for (std::size_t i = 0; i + 4 <= size; ++i) found += std::memcmp(data + i, id, 4) == 0 ? 1 : 0;
    if (found != 1 || info.chunk_count < 1 || info.chunk_count > sigkit::audio_listed_chunks_max) return false;
    const sigkit::AudioChunk& last = info.chunks[info.chunk_count - 1];
    const int64_t header = info.format == sigkit::AudioFormat::w64 ? 24 : 8;
    // A size the file cannot hold (a streaming size of "unknown") is no
    // chunk at the end.
    if (last.offset < 0 || last.size < 0 || last.offset > static_cast<int64_t>(size) ||
        last.size > static_cast<int64_t>(size)) {
        return false;
    }
    const int64_t end = last.offset + header + last.size;
    return std::strncmp(last.id, id, 4) == 0 && (end == static_cast<int64_t>(size) || end + 1 == static_cast<int64_t>(size));
}

/// libsndfile's whole decoding, or false when it complains or reads short.
bool sndfile_read(const char* path, SF_INFO* info, std::vector<double>* samples) {
    *info = SF_INFO{};
    SNDFILE* file = sf_open(path, SFM_READ, info);
    if (file == nullptr) return false;
    bool whole = info->channels > 0 && info->frames >= 0 &&
                 static_cast<uint64_t>(info->frames) * static_cast<uint64_t>(info->channels) <=
                     fuzz::audio_run_sample_cap;
    if (whole) {
        samples->assign(static_cast<std::size_t>(info->frames * info->channels), 0.0);
        const sf_count_t got = sf_readf_double(file, samples->data(), info->frames);
        double extra[64];
        whole = got == info->frames && sf_readf_double(file, extra, 64 / info->channels) == 0 &&
                sf_error(file) == SF_ERR_NO_ERROR;
    }
    sf_close(file);
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    const fuzz::AudioRun ours = fuzz::read_audio_path(input.path(), static_cast<uint32_t>(size));
    if (ours.open_status != sigkit::Status::ok || ours.status != sigkit::Status::ok || ours.capped) return 0;

    SF_INFO info;
    std::vector<double> theirs;
    if (!sndfile_read(input.path(), &info, &theirs)) return 0;
    bool lossy = false;
    if (!same_format(ours.info.format, info.format, &lossy)) return 0;
    if (ours.info.format == sigkit::AudioFormat::opus && info.samplerate != 48000) return 0;
    const bool riff_like = ours.info.format == sigkit::AudioFormat::wav || ours.info.format == sigkit::AudioFormat::w64 ||
                           ours.info.format == sigkit::AudioFormat::aiff;
    if (riff_like && !one_reading(ours.info, data, size)) return 0;

    if (ours.info.channel_count != info.channels || ours.info.sample_rate != info.samplerate ||
        ours.samples.size() != theirs.size()) {
        std::fprintf(stderr, "sigkit: %s, %d channels, %d Hz, %zu samples; libsndfile: 0x%x, %d channels, %d Hz, %zu samples\n",
                     sigkit::audio_format_name(ours.info.format), ours.info.channel_count, ours.info.sample_rate,
                     ours.samples.size(), static_cast<unsigned>(info.format), info.channels, info.samplerate,
                     theirs.size());
    }
    FUZZ_CHECK(ours.info.channel_count == info.channels);
    // AIFF stores its rate as an 80-bit float: sigkit rounds a fractional
    // rate to the nearest whole one, libsndfile cuts it off, so the two may
    // be one apart; the samples are the same.
    const int64_t rate_apart = static_cast<int64_t>(ours.info.sample_rate) - info.samplerate;
    if (ours.info.format == sigkit::AudioFormat::aiff) {
        FUZZ_CHECK(rate_apart >= -1 && rate_apart <= 1);
    } else {
        FUZZ_CHECK(rate_apart == 0);
    }
    FUZZ_CHECK(ours.samples.size() == theirs.size());
    if (lossy) {
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            FUZZ_CHECK(std::fabs(ours.samples[i] - theirs[i]) <= lossy_tolerance);
        }
    } else {
        FUZZ_CHECK(fuzz::is_prefix(ours.samples, theirs));
    }
    return 0;
}
