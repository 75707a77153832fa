#pragma once
// AIFF and AIFF-C: what a file holds (info.hpp) and streaming input and
// output (stream.hpp). Whole files go through read_audio and write_audio
// (sigkit/audio/audio_file.hpp).

#include "sigkit/aiff/info.hpp"
#include "sigkit/aiff/stream.hpp"
