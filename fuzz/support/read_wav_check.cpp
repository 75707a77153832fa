#include "fuzz/support/read_wav_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/support/wav_model.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"

namespace fuzz {

namespace {

void check_probe(const sigkit::WavInfo& info, sigkit::Status status, const ModelRead& m) {
    FUZZ_CHECK(status == m.probe_status);
    FUZZ_CHECK(info.chunk_count == static_cast<int32_t>(m.chunks.size()));
    for (std::size_t i = 0; i < m.chunks.size() && i < static_cast<std::size_t>(sigkit::wav_listed_chunks_max); ++i) {
        FUZZ_CHECK(std::memcmp(info.chunks[i].id, m.chunks[i].id.data(), 4) == 0);
        FUZZ_CHECK(info.chunks[i].offset == static_cast<int64_t>(m.chunks[i].offset));
        const uint64_t size = m.chunks[i].size > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : m.chunks[i].size;
        FUZZ_CHECK(info.chunks[i].size == static_cast<int64_t>(size));
    }
    if (status != sigkit::Status::ok) return;
    FUZZ_CHECK(info.encoding == m.encoding);
    FUZZ_CHECK(info.samples_per_block == m.samples_per_block);
    FUZZ_CHECK(info.length_unknown == m.length_unknown);
    FUZZ_CHECK(info.truncated == m.truncated);
    if (m.encoding != sigkit::SampleEncoding::unsupported) FUZZ_CHECK(info.frame_count == m.probe_frames);
}

}  // namespace

ModelRead check_read_wav(const uint8_t* data, std::size_t size, const char* path) {
    const ModelRead m = model_read_wav(data, size);

    sigkit::WavInfo info;
    const sigkit::Status probed = sigkit::probe_wav(&info, path);
    check_probe(info, probed, m);

    // The streaming reader keeps the metadata chunks the walk passes: the
    // same status as the probe, and a record the writer takes as it is.
    {
        sigkit::WavReader reader;
        const sigkit::Status opened = reader.open(path);
        FUZZ_CHECK(opened == probed || opened == sigkit::Status::out_of_memory);
        if (opened == sigkit::Status::ok) FUZZ_CHECK(sigkit::check_wav_metadata(reader.metadata()) == sigkit::Status::ok);
    }

    sigkit::MultiSignal s{-7, -7, -7, -7, nullptr};
    const sigkit::Status status = sigkit::read_wav(&s, path);
    const bool kept = status == sigkit::Status::ok || status == sigkit::Status::data_truncated;
    const bool same = status == m.status && (!kept || (s.sample_rate == m.sample_rate && s.bits_per_sample == m.bits &&
                                                       s.channel_count == m.channels && s.frame_count == m.frames));
    if (!same) {
        std::fprintf(stderr, "read_wav: got \"%s\", rate %d, bits %d, channels %d, frames %lld;\n"
                             "     expected \"%s\", rate %d, bits %d, channels %d, frames %lld\n",
                     sigkit::status_message(status), s.sample_rate, s.bits_per_sample, s.channel_count,
                     static_cast<long long>(s.frame_count), sigkit::status_message(m.status), m.sample_rate,
                     m.bits, m.channels, static_cast<long long>(m.frames));
        std::abort();
    }
    if (kept) {
        FUZZ_CHECK(s.samples != nullptr);
        for (std::size_t i = 0; i < m.samples.size(); ++i) {
            if (std::memcmp(&s.samples[i], &m.samples[i], sizeof(double)) != 0) {
                std::fprintf(stderr, "read_wav: sample value %zu is %.17g, expected %.17g\n", i, s.samples[i],
                             m.samples[i]);
                std::abort();
            }
        }
    } else {
        FUZZ_CHECK(s.samples == nullptr && s.frame_count == 0 && s.channel_count == 0 && s.sample_rate == 0);
    }
    sigkit::release(&s);
    return m;
}

}  // namespace fuzz
