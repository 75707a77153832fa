#include "tests/support/metadata.hpp"

#include <string>

#include "sigkit/wav/internal/seam.hpp"

namespace test_support {

sigkit::AudioMetadata every_metadata_kind() {
    sigkit::AudioMetadata m;
    m.tags = {{"INAM", "Title \xC3\xA9t\xC3\xA9"}, {"ICMT", std::string("odd \xFF bytes")}};
    sigkit::BroadcastInfo b;
    b.description = "A description";
    b.originator = "sigkit";
    b.originator_reference = "REF0123456789";
    b.origination_date = "2026-12-14";
    b.origination_time = "20:30:00";
    b.time_reference = uint64_t{1} << 32;
    b.version = 2;
    for (std::size_t i = 0; i < b.umid.size(); ++i) b.umid[i] = static_cast<unsigned char>(i + 1);
    b.loudness_value = -2300;
    b.loudness_range = 500;
    b.max_true_peak_level = -100;
    b.max_momentary_loudness = -1800;
    b.max_short_term_loudness = -2000;
    b.coding_history = "A=PCM,F=48000,W=16,M=stereo,T=sigkit\r\n!";
    m.broadcast = b;
    m.ixml = "<BWFXML><IXML_VERSION>1.5</IXML_VERSION><SCENE>12</SCENE></BWFXML>";
    const uint32_t offsets[] = {0, 11, 5000};
    for (uint32_t i = 0; i < 3; ++i) {
        sigkit::CuePoint c;
        c.id = i + 1;
        c.position = offsets[i];
        c.sample_offset = offsets[i];
        m.cues.push_back(c);
    }
    sigkit::CueText label;
    label.kind = "labl";
    label.cue_id = 1;
    label.text = "Start";
    sigkit::CueText note;
    note.kind = "note";
    note.cue_id = 2;
    note.text = "a note";
    sigkit::CueText region;
    region.kind = "ltxt";
    region.cue_id = 3;
    region.sample_length = 100;
    region.purpose = "rgn ";
    region.country = 1;
    region.language = 9;
    region.dialect = 1;
    region.code_page = 1252;
    region.text = "Region";
    m.cue_texts = {label, note, region};
    sigkit::SamplerInfo s;
    s.manufacturer = 0x01000047;
    s.product = 3;
    s.sample_period = 20833;
    s.midi_unity_note = 61;
    s.midi_pitch_fraction = 0x80000000u;
    s.smpte_format = 25;
    s.smpte_offset = 0x01020304;
    s.loops = {{1, 0, 100, 200, 0, 0}, {2, 1, 1000, 3000, 7, 3}};
    s.sampler_data = "xyz";
    m.sampler = s;
    m.instrument = sigkit::InstrumentInfo{62, -5, 3, 10, 100, 2, 126};
    m.chunks = {{"cart", "hello", false}, {"PEAK", std::string("\x01\0\0\0\0\0\0\0", 8), false},
                {"id3 ", "ID3\x04 tag", true}};
    return m;
}

::testing::AssertionResult same_metadata(const sigkit::AudioMetadata& a, const sigkit::AudioMetadata& b) {
    std::string a_before, a_after, b_before, b_after;
    if (sigkit::internal::serialise_metadata(a, true, &a_before, &a_after) != sigkit::Status::ok ||
        sigkit::internal::serialise_metadata(b, true, &b_before, &b_after) != sigkit::Status::ok) {
        return ::testing::AssertionFailure() << "a record the writer refuses";
    }
    if (a_before == b_before && a_after == b_after && a.skipped == b.skipped) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "chunks before the data:\n  " << ::testing::PrintToString(a_before)
                                         << "\n  " << ::testing::PrintToString(b_before) << "\nafter:\n  "
                                         << ::testing::PrintToString(a_after) << "\n  "
                                         << ::testing::PrintToString(b_after);
}

}  // namespace test_support
