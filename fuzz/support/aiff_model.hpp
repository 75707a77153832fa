#pragma once
// What the AIFF reader and probe_aiff must make of any input, worked out
// from the bytes held in memory with random access: the walk (status,
// chunk list, COMM, SSND, FVER), the format, the frame count and every
// sample, bit for bit. Only the field offsets come from the library's
// description (sigkit/aiff/internal/layout.hpp, through the AIFF seam);
// the walk, the rate, the compression types and the decoding are the
// model's own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"

namespace fuzz {

struct AiffModelChunk {
    std::array<char, 4> id;
    uint64_t offset;
    uint32_t size;
};

struct AiffModel {
    sigkit::Status status = sigkit::Status::ok;  ///< of probe_aiff and AiffReader::open
    std::vector<AiffModelChunk> chunks;
    bool aifc = false;
    std::string type = "NONE";
    std::string name;
    sigkit::SampleEncoding encoding = sigkit::SampleEncoding::unsupported;
    bool little_endian = false;
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t bits = 0;
    int32_t sample_bytes = 0;
    int64_t declared = 0;
    int64_t frames = 0;
    bool truncated = false;
    uint64_t data_offset = 0;
    uint32_t ssnd_offset = 0;
    uint32_t ssnd_block_size = 0;
    uint32_t fver = 0;
    sigkit::Status read_status = sigkit::Status::ok;  ///< of the read that reaches the end
    std::vector<double> samples;
};

AiffModel model_read_aiff(const uint8_t* data, std::size_t size);

/// The whole rate of an 80-bit extended value, rounded halves up; false
/// for a value the readers refuse.
bool model_extended_rate(const uint8_t* p, int32_t* rate);

}  // namespace fuzz
