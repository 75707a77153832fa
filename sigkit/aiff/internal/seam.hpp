#pragma once
// The AIFF part's seam for the tests and the fuzz model: the container's
// description (layout.hpp: field offsets, the compression table, the COMM
// parser, the writer's header), the 80-bit rate conversion and the chunk
// walk. Not installed.

#include "sigkit/aiff/internal/chunk_walk.hpp"
#include "sigkit/aiff/internal/extended.hpp"
#include "sigkit/aiff/internal/layout.hpp"
