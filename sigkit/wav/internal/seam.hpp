#pragma once
// The WAV part's seam for the tests, the fuzz models and the benchmarks:
// everything they reach below the public headers comes through here. Not
// installed.
//
//   - the container's description and chunk walk (riff_chunks.hpp: field
//     offsets, tags, FormatChunk, walk_riff), the byte cursor the walk reads,
//     the metadata chunks' parser and serialiser (metadata_chunks.hpp);
//   - the encodings bound to their codecs (the codecs themselves are
//     public, in sigkit/codec/);
//   - the streaming reader and writer behind WavReader, WavWriter,
//     read_wav and probe_wav, and write_wav with a writer's options.

#include <cstdint>

#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/core/internal/byte_cursor.hpp"
#include "sigkit/wav/internal/metadata_chunks.hpp"
#include "sigkit/wav/internal/riff_chunks.hpp"
#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/wav/internal/stream_reader.hpp"
#include "sigkit/wav/internal/stream_writer.hpp"
#include "sigkit/wav/stream.hpp"

namespace sigkit::internal {

/// write_wav with a writer's options (the RF64 switch moved down, so that
/// a test can cross it with a small file): the same checks, statuses and,
/// for the default options, the same bytes.
[[nodiscard]] Status write_wav_with_options(const MultiSignal* signal, const char* path, SampleEncoding encoding,
                                            const WavWriterOptions& options);

}  // namespace sigkit::internal
