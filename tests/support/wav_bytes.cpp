#include "tests/support/wav_bytes.hpp"

namespace test_support {

void put_le(Bytes* b, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void set_le(Bytes* b, std::size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) (*b)[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t get_le(const Bytes& b, std::size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes chunk(const std::string& id, const Bytes& contents) {
    return chunk(id, contents, static_cast<uint32_t>(contents.size()));
}

Bytes chunk(const std::string& id, const Bytes& contents, uint32_t size, bool pad) {
    Bytes b(id.begin(), id.end());
    put_le(&b, size, 4);
    b.insert(b.end(), contents.begin(), contents.end());
    if (pad && contents.size() % 2 != 0) b.push_back(0);
    return b;
}

Bytes fmt_contents(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t block_align, int cb_size,
                   const Bytes& extra) {
    Bytes b;
    put_le(&b, tag, 2);
    put_le(&b, channels, 2);
    put_le(&b, rate, 4);
    put_le(&b, uint64_t{rate} * block_align, 4);
    put_le(&b, block_align, 2);
    put_le(&b, bits, 2);
    if (cb_size >= 0) {
        put_le(&b, static_cast<uint64_t>(cb_size), 2);
        b.insert(b.end(), extra.begin(), extra.end());
    }
    return b;
}

Bytes fmt_extensible(uint16_t sub_tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t valid_bits,
                     uint32_t channel_mask) {
    Bytes extra;
    put_le(&extra, valid_bits, 2);
    put_le(&extra, channel_mask, 4);
    put_le(&extra, sub_tag, 2);
    const Bytes tail = bytes_of({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    extra.insert(extra.end(), tail.begin(), tail.end());
    return fmt_contents(0xFFFE, channels, rate, bits, static_cast<uint16_t>(channels * ((bits + 7) / 8)), 22, extra);
}

Bytes wave_form(const std::vector<Bytes>& chunks, const std::string& form) {
    std::size_t size = 4;
    for (const Bytes& c : chunks) size += c.size();
    return wave_form(chunks, static_cast<uint32_t>(size), form);
}

Bytes wave_form(const std::vector<Bytes>& chunks, uint32_t riff_size, const std::string& form) {
    Bytes b(form.begin(), form.end());
    put_le(&b, riff_size, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes pcm16_data(const std::vector<int>& values) {
    Bytes b;
    for (int v : values) put_le(&b, static_cast<uint16_t>(v), 2);
    return b;
}

}  // namespace test_support
