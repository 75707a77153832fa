#include "tests/support/audio_reading.hpp"

namespace test_support {

sigkit::Status read_all(sigkit::AudioReader& reader, std::vector<double>* out, int64_t block) {
    const int32_t channels = reader.info().channel_count;
    std::vector<double> buffer(static_cast<std::size_t>(block * channels));
    int64_t got = 0;
    sigkit::Status status;
    do {
        status = reader.read(buffer.data(), block, &got);
        out->insert(out->end(), buffer.begin(), buffer.begin() + got * channels);
    } while (status == sigkit::Status::ok && got == block);
    return status;
}

}  // namespace test_support
