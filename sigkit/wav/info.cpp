#include "sigkit/wav/info.hpp"

#include <cstdio>

#include "sigkit/wav/internal/stream_reader.hpp"

namespace sigkit {

const char* wav_container_name(WavContainer container) {
    switch (container) {
        case WavContainer::rf64: return "RF64";
        case WavContainer::bw64: return "BW64";
        case WavContainer::w64: return "W64";
        default: return "RIFF";
    }
}

Status probe_wav(WavInfo* info, const char* path) {
    if (!info || !path) return Status::missing_argument;
    *info = WavInfo{};
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return Status::open_failed;
    internal::StreamReader reader(file, true);
    const Status status = reader.open();
    *info = reader.info();
    return status;
}

}  // namespace sigkit
