#pragma once
// Byte builders for WAV test files: little-endian fields, chunks with their
// pad byte, "fmt " contents in each of its forms, and whole RIFF forms, so
// that a test spells out a layout as a list of chunks.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

namespace test_support {

void put_le(Bytes* b, uint64_t value, int bytes);
void set_le(Bytes* b, std::size_t at, uint64_t value, int bytes);
uint64_t get_le(const Bytes& b, std::size_t at, int bytes);
Bytes concat(Bytes a, const Bytes& b);

/// A chunk: the id, `size` (the contents' size unless given), the contents
/// and a zero pad byte after odd contents (unless `pad` is false).
Bytes chunk(const std::string& id, const Bytes& contents);
Bytes chunk(const std::string& id, const Bytes& contents, uint32_t size, bool pad = true);

/// "fmt " contents: the 16-byte PCM form; with `cb_size` >= 0 the 18-byte
/// WAVEFORMATEX form and `extra` after it.
Bytes fmt_contents(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t block_align,
                   int cb_size = -1, const Bytes& extra = {});
/// The 40-byte WAVE_FORMAT_EXTENSIBLE contents with the standard GUID of
/// `sub_tag`.
Bytes fmt_extensible(uint16_t sub_tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t valid_bits,
                     uint32_t channel_mask);

/// "RIFF" (or `form`), the RIFF size (8 + contents unless given), "WAVE",
/// then the chunks.
Bytes wave_form(const std::vector<Bytes>& chunks, const std::string& form = "RIFF");
Bytes wave_form(const std::vector<Bytes>& chunks, uint32_t riff_size, const std::string& form = "RIFF");

/// 16-bit PCM frames of the given values.
Bytes pcm16_data(const std::vector<int>& values);

}  // namespace test_support
