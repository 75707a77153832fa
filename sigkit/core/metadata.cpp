#include "sigkit/core/metadata.hpp"

namespace sigkit {

uint64_t move_position(uint64_t position, int32_t from_rate, int32_t to_rate) {
    if (from_rate <= 0 || to_rate <= 0 || from_rate == to_rate) return position;
    // floor((2 p t + f) / 2 f), exact: p = q f + r, so the result is q t
    // plus floor((2 r t + f) / 2 f), whose terms stay below 2^63.
    const uint64_t f = static_cast<uint64_t>(from_rate);
    const uint64_t t = static_cast<uint64_t>(to_rate);
    const uint64_t q = position / f;
    const uint64_t r = position % f;
    if (q > (UINT64_MAX - t) / t) return UINT64_MAX;
    return q * t + (2 * r * t + f) / (2 * f);
}

namespace {

/// A 32-bit position moved to the new rate and kept at or before `end`
/// (when end >= 0).
uint32_t moved32(uint32_t position, int32_t from_rate, int32_t to_rate, int64_t end) {
    uint64_t moved = move_position(position, from_rate, to_rate);
    if (end >= 0 && moved > static_cast<uint64_t>(end)) moved = static_cast<uint64_t>(end);
    return moved > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(moved);
}

}  // namespace

void metadata_for_rate(AudioMetadata* m, int32_t from_rate, int32_t to_rate, int64_t output_frames,
                       std::vector<DroppedChunk>* dropped) {
    const bool rate_change = from_rate != to_rate && from_rate > 0 && to_rate > 0;
    std::vector<RawChunk> kept;
    for (RawChunk& chunk : m->chunks) {
        if (chunk.id == "PEAK") {
            dropped->push_back({chunk.id, "peak levels change"});
        } else if (rate_change) {
            dropped->push_back({chunk.id, "sample positions unknown after a rate change"});
        } else {
            kept.push_back(std::move(chunk));
        }
    }
    m->chunks = std::move(kept);
    if (!rate_change) return;
    if (m->ixml) {
        dropped->push_back({"iXML", "sample positions unknown after a rate change"});
        m->ixml.reset();
    }
    for (CuePoint& cue : m->cues) {
        cue.position = moved32(cue.position, from_rate, to_rate, output_frames);
        cue.sample_offset = moved32(cue.sample_offset, from_rate, to_rate, output_frames);
    }
    for (CueText& text : m->cue_texts) text.sample_length = moved32(text.sample_length, from_rate, to_rate, -1);
    if (m->sampler) {
        for (SampleLoop& loop : m->sampler->loops) {
            loop.start = moved32(loop.start, from_rate, to_rate, output_frames);
            loop.end = moved32(loop.end, from_rate, to_rate, output_frames);
        }
        const uint64_t rate = static_cast<uint64_t>(to_rate);
        m->sampler->sample_period = static_cast<uint32_t>((uint64_t{2000000000} + rate) / (2 * rate));
    }
    if (m->broadcast) {
        m->broadcast->time_reference = move_position(m->broadcast->time_reference, from_rate, to_rate);
    }
}

}  // namespace sigkit
