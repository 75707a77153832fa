#pragma once
// What the WAV readers must make of any input, worked out on the bytes in
// memory with random access: the chunk walk (by the rules of
// sigkit/wav/info.hpp, on the field layout that sigkit/wav/internal/
// riff_chunks.hpp describes once for the library and for these models), the
// classification of the format, and a decoder for every encoding that
// addresses each sample by its position instead of streaming.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/core/status.hpp"

namespace fuzz {

struct ModelChunk {
    std::string id;
    uint64_t offset;
    uint64_t size;
};

/// The walk's result.
struct ModelLayout {
    sigkit::Status status = sigkit::Status::ok;  ///< ok, header_truncated or unexpected_layout
    sigkit::WavContainer container = sigkit::WavContainer::riff;
    bool has_format = false;
    const uint8_t* fmt = nullptr;  ///< the "fmt " contents present (up to its size)
    std::size_t fmt_size = 0;
    bool has_fact = false;
    uint32_t fact = 0;
    uint64_t data_offset = 0;
    uint32_t data_field = 0;
    uint64_t data_size = 0;  ///< declared
    bool to_end = false;
    bool pipe_mark = false;  ///< to_end by sox's pipe mark
    std::vector<ModelChunk> chunks;
};

/// Walks `data`. With `stop_at_data` (the per-encoding readers) the walk
/// ends at the data chunk once "fmt " is known; without it (read_wav and
/// probe_wav on a regular file) it goes on to list the chunks after it.
ModelLayout model_walk(const uint8_t* data, std::size_t size, bool stop_at_data);

/// Takes the first `want` bytes of a "fmt " chunk's contents into the
/// walk's result; false (and the status unexpected_layout) when they are
/// too short for the chunk's form.
bool model_take_format(ModelLayout* m, const uint8_t* fmt, uint64_t want);

/// The "fmt " fields as stored, and what they resolve to.
struct ModelFormat {
    uint32_t tag = 0, sub_tag = 0, channels = 0, rate = 0, block_align = 0, bits = 0;
    bool has_samples_per_block = false;
    uint32_t samples_per_block = 0;
    uint32_t valid_bits = 0, channel_mask = 0;
    std::vector<int32_t> coefs;  ///< MS ADPCM pairs, flattened
    sigkit::SampleEncoding encoding = sigkit::SampleEncoding::unsupported;
};

ModelFormat model_format(const uint8_t* fmt, std::size_t size);

/// The encoding of a tag and a width, as the format rules give it.
sigkit::SampleEncoding model_encoding(uint32_t tag, uint32_t bits);

/// One decoded value of each per-sample encoding, from its bytes.
double model_sample(sigkit::SampleEncoding encoding, const uint8_t* p);

/// G.711 reconstruction values scaled to 16 bits, over 32768.
double model_mulaw(uint8_t byte);
double model_alaw(uint8_t byte);

/// One step of the published IMA ADPCM decoder.
void model_ima_step(int32_t* predictor, int32_t* index, uint32_t code);

/// What a per-encoding reader takes from a header: by the fixed positions
/// of its writer's layout when every chunk id sits there, by the walk
/// otherwise (sigkit/wav/internal/classic_layout.hpp).
struct ModelClassic {
    sigkit::Status status = sigkit::Status::ok;
    bool fixed = false;
    ModelFormat format;
    bool has_fact = false;
    uint32_t fact = 0;
    uint64_t data_offset = 0;
    uint32_t data_field = 0;
    uint64_t data_size = 0;
    bool to_end = false;
    bool pipe_mark = false;  ///< to_end by sox's pipe mark
};

ModelClassic model_classic(const uint8_t* data, std::size_t size, std::size_t header_size,
                           const std::vector<std::pair<std::size_t, const char*>>& ids, std::size_t fmt_size,
                           std::size_t fact_at, std::size_t data_size_at);

/// The status a per-encoding reader of `encoding` and `channels` owes the
/// format: ok, format_mismatch or unsupported_encoding.
sigkit::Status model_format_status(const ModelFormat& format, sigkit::SampleEncoding encoding, uint32_t channels);

/// How many of the `present` items (frames, codewords) a per-encoding
/// reader keeps, and its status before the format check: `declared` of
/// them (taken as unsigned) when the file holds them, at most 2^31 - 1
/// (too_large beyond), the items present when it does not
/// (data_truncated), and all of them with `to_end`.
struct ModelCount {
    sigkit::Status status;
    uint64_t count;
};
ModelCount model_count(uint64_t declared, uint64_t present, bool to_end);

/// What read_wav must return for the input: status, rate, bits, channels
/// and every sample; and what probe_wav must report.
struct ModelRead {
    sigkit::Status status;
    int32_t sample_rate = 0, bits = 0, channels = 0;
    int64_t frames = 0;
    std::vector<double> samples;
    // probe_wav
    sigkit::Status probe_status;
    sigkit::SampleEncoding encoding = sigkit::SampleEncoding::unsupported;
    int64_t probe_frames = 0;
    bool length_unknown = false, truncated = false;
    int32_t samples_per_block = 1;
    std::vector<ModelChunk> chunks;
};

ModelRead model_read_wav(const uint8_t* data, std::size_t size);

/// Whether `data` starts with the Wave64 "riff" GUID, and the walk of a
/// Wave64 form (fuzz/support/w64_model.cpp): 16-byte GUID ids, 64-bit sizes
/// that count the chunk's 24-byte header, chunks at multiples of 8.
bool model_is_w64(const uint8_t* data, std::size_t size);
ModelLayout model_walk_w64(const uint8_t* data, std::size_t size);

}  // namespace fuzz
