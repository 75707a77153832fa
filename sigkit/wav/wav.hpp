#pragma once
// WAV file input and output: per-sample conversions, probe_wav, the
// whole-file read_wav / write_wav and the streaming WavReader / WavWriter
// for any encoding and channel count, and one reader and one writer per
// classic encoding.

#include "sigkit/core/core.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/g711.hpp"
#include "sigkit/wav/ima_adpcm.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/wav/pcm16.hpp"
#include "sigkit/wav/pcm8.hpp"
#include "sigkit/wav/sample_conversion.hpp"
#include "sigkit/wav/stream.hpp"
#include "sigkit/wav/wav_file.hpp"
