// Fuzz target for Wave64: every input goes through probe_wav and read_wav
// (checked against the model, whose Wave64 walk, fuzz/support/w64_model.cpp,
// spells the form out on its own) and through the audio interface, which
// must call a Wave64 file w64 and give read_wav's status and samples.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/support/fuzz_support.hpp"
#include "fuzz/support/read_wav_check.hpp"
#include "sigkit/audio/audio_file.hpp"
#include "sigkit/audio/info.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    const fuzz::ModelRead m = fuzz::check_read_wav(data, size, input.path());
    if (!fuzz::model_is_w64(data, size)) return 0;

    sigkit::AudioInfo info;
    const sigkit::Status probed = sigkit::probe_audio(&info, input.path());
    FUZZ_CHECK(probed == m.probe_status);
    if (probed == sigkit::Status::ok) FUZZ_CHECK(info.format == sigkit::AudioFormat::w64);

    sigkit::MultiSignal s{-7, -7, -7, -7, nullptr};
    const sigkit::Status status = sigkit::read_audio(&s, input.path());
    FUZZ_CHECK(status == m.status);
    if (status == sigkit::Status::ok || status == sigkit::Status::data_truncated) {
        FUZZ_CHECK(s.frame_count == m.frames && s.channel_count == m.channels);
        FUZZ_CHECK(m.samples.empty() || std::memcmp(s.samples, m.samples.data(), m.samples.size() * sizeof(double)) == 0);
    }
    sigkit::release(&s);
    return 0;
}
