#pragma once
// A metadata record with every kind of chunk filled, for the tests that
// write, read, convert and compare metadata.

#include <gtest/gtest.h>

#include "sigkit/core/metadata.hpp"

namespace test_support {

/// Two INFO tags (one UTF-8, one of bytes that are not), a version 2 bext
/// with a time reference of 2^32 and an odd coding history, iXML, cue
/// points 1, 2, 3 at frames 0, 11 and 5000 with a labl, a note and an ltxt
/// of 100 frames, smpl with loops 100..200 and 1000..3000 and 3 bytes of
/// sampler data, inst, and raw "cart" and "PEAK" before the data and
/// "id3 " after it.
sigkit::AudioMetadata every_metadata_kind();

/// Whether two records hold the same chunks: their bytes as the WAV writer
/// would write them (every field counts, and whether a raw chunk goes
/// after the data); the difference shown on failure.
::testing::AssertionResult same_metadata(const sigkit::AudioMetadata& a, const sigkit::AudioMetadata& b);

}  // namespace test_support
