#pragma once
// Measurements of signals: levels (peak and RMS) of a stream of blocks;
// loudness, loudness range and true peak (EBU R 128).

#include "sigkit/analysis/levels.hpp"
#include "sigkit/analysis/loudness.hpp"
