#pragma once
// WAV file input and output: signal records, per-sample conversions,
// statuses, and one reader and one writer per encoding.

#include "sigkit/wav/g711.hpp"
#include "sigkit/wav/ima_adpcm.hpp"
#include "sigkit/wav/pcm16.hpp"
#include "sigkit/wav/pcm8.hpp"
#include "sigkit/wav/sample_conversion.hpp"
#include "sigkit/wav/signal.hpp"
#include "sigkit/wav/status.hpp"
