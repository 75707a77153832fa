#pragma once
// WAV file input and output: signal records, per-sample conversions,
// statuses, probe_wav, the whole-file read_wav / write_wav and the
// streaming WavReader / WavWriter for any encoding and channel count, and
// one reader and one writer per classic encoding.

#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/g711.hpp"
#include "sigkit/wav/ima_adpcm.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/wav/pcm16.hpp"
#include "sigkit/wav/pcm8.hpp"
#include "sigkit/wav/sample_conversion.hpp"
#include "sigkit/wav/signal.hpp"
#include "sigkit/wav/signal_holder.hpp"
#include "sigkit/wav/status.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"
