// Fuzz target for the AIFF chunk walk, probe_aiff and AiffReader: every
// input goes through both, and each must report exactly what the bytes of
// the input call for (fuzz/support/aiff_model.hpp works it out on its own,
// with random access to the bytes): the status, the format, the chunk
// list, and every sample of every compression type, bit for bit, read in
// blocks of a size the input chooses, with a seek back to a frame it
// chooses.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/aiff_model.hpp"
#include "fuzz/support/fuzz_support.hpp"
#include "sigkit/aiff/aiff.hpp"

namespace {

void check_info(const sigkit::AiffInfo& info, const fuzz::AiffModel& m) {
    FUZZ_CHECK(info.chunk_count == static_cast<int32_t>(m.chunks.size()));
    for (std::size_t i = 0; i < m.chunks.size() && i < static_cast<std::size_t>(sigkit::aiff_listed_chunks_max); ++i) {
        FUZZ_CHECK(std::memcmp(info.chunks[i].id, m.chunks[i].id.data(), 4) == 0);
        FUZZ_CHECK(info.chunks[i].offset == static_cast<int64_t>(m.chunks[i].offset));
        FUZZ_CHECK(info.chunks[i].size == m.chunks[i].size);
    }
    FUZZ_CHECK(info.aifc == m.aifc);
    FUZZ_CHECK(std::memcmp(info.compression_type, m.type.data(), 4) == 0 && info.compression_type[4] == '\0');
    FUZZ_CHECK(m.name == info.compression_name);
    FUZZ_CHECK(info.encoding == m.encoding);
    FUZZ_CHECK(info.little_endian == m.little_endian);
    FUZZ_CHECK(info.channel_count == m.channels);
    FUZZ_CHECK(info.sample_rate == m.rate);
    FUZZ_CHECK(info.bits_per_sample == m.bits);
    FUZZ_CHECK(info.bytes_per_sample == m.sample_bytes);
    FUZZ_CHECK(info.declared_frames == m.declared);
    FUZZ_CHECK(info.frame_count == m.frames);
    FUZZ_CHECK(info.truncated == m.truncated);
    FUZZ_CHECK(info.data_offset == static_cast<int64_t>(m.data_offset));
    FUZZ_CHECK(info.ssnd_offset == m.ssnd_offset);
    FUZZ_CHECK(info.ssnd_block_size == m.ssnd_block_size);
    FUZZ_CHECK(info.format_version == m.fver);
}

void check_samples(const double* got, const double* expected, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::memcmp(&got[i], &expected[i], sizeof(double)) != 0) {
            std::fprintf(stderr, "AiffReader: sample value %zu is %.17g, expected %.17g\n", i, got[i], expected[i]);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    const fuzz::AiffModel m = fuzz::model_read_aiff(data, size);

    sigkit::AiffInfo probed;
    const sigkit::Status probe_status = sigkit::probe_aiff(&probed, input.path());
    FUZZ_CHECK(probe_status == m.status);
    if (probe_status == sigkit::Status::ok) check_info(probed, m);

    sigkit::AiffReader reader;
    const sigkit::Status opened = reader.open(input.path());
    FUZZ_CHECK(opened == m.status);
    if (opened != sigkit::Status::ok) {
        FUZZ_CHECK(!reader.is_open());
        return 0;
    }
    FUZZ_CHECK(std::memcmp(&reader.info(), &probed, sizeof probed) == 0);
    const int64_t channels = m.channels;
    // Blocks of 1 .. 64 frames, as the input's last byte says.
    const int64_t block = size > 0 ? 1 + data[size - 1] % 64 : 7;
    std::vector<double> out(static_cast<std::size_t>(block * channels));
    std::vector<double> all;
    sigkit::Status status = sigkit::Status::ok;
    for (;;) {
        int64_t got = -1;
        status = reader.read(out.data(), block, &got);
        FUZZ_CHECK(got >= 0 && got <= block);
        all.insert(all.end(), out.begin(), out.begin() + got * channels);
        if (status != sigkit::Status::ok || got < block) break;
    }
    FUZZ_CHECK(status == m.read_status);
    FUZZ_CHECK(all.size() == m.samples.size());
    check_samples(all.data(), m.samples.data(), all.size());
    if (m.read_status == sigkit::Status::unsupported_encoding) return 0;

    // Back to a frame the input chooses; the frames from there again.
    const int64_t frame = m.frames > 0 ? static_cast<int64_t>(data[size / 2]) % (m.frames + 1) : 0;
    FUZZ_CHECK(reader.seek(frame) == sigkit::Status::ok);
    FUZZ_CHECK(reader.position() == frame);
    int64_t got = -1;
    status = reader.read(out.data(), block, &got);
    FUZZ_CHECK(got == std::min(block, m.frames - frame));
    check_samples(out.data(), m.samples.data() + frame * channels, static_cast<std::size_t>(got * channels));
    FUZZ_CHECK(reader.seek(m.frames + 1) == sigkit::Status::invalid_argument);
    return 0;
}
