#pragma once
// Audio files of every format sigkit knows through one interface: the
// formats and how they are told (format.hpp), probe_audio (info.hpp),
// read_audio and write_audio (audio_file.hpp), and the streaming
// AudioReader and AudioWriter (stream.hpp).

#include "sigkit/audio/audio_file.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/audio/info.hpp"
#include "sigkit/audio/stream.hpp"
