#pragma once
// Measurements of signals: levels (peak and RMS) of a stream of blocks.

#include "sigkit/analysis/levels.hpp"
