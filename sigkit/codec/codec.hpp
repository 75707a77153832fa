#pragma once
// The sample codecs: conversions between doubles and the bytes of sample
// data, shared by every file format (WAV, Wave64, AIFF, ...). The part sits
// on the core and below the formats; it knows no container, only samples
// and blocks. Every call is a plain function over buffers the caller owns:
// nothing is kept between calls, nothing is allocated, no call fails (the
// caller sizes the buffers from the stated widths). One codec a header:
//
//   sample_conversion.hpp  the quantisation and expansion rules
//   byte_order.hpp         little- or big-endian samples
//   linear_pcm.hpp         integer PCM, 8 (unsigned, signed), 16, 24, 32 bits
//   ieee_float.hpp         IEEE binary32 and binary64
//   g711.hpp               mu-law and A-law
//   ima_adpcm.hpp          IMA ADPCM blocks and the mono block coder
//   ms_adpcm.hpp           Microsoft ADPCM blocks (decoding)
//   sample_codec.hpp       the per-sample codecs by name, for formats' tables
//   sample_encoding.hpp    the encodings a file declares, their names and widths
//   dither_clamp.hpp       the writers' dither, clamp counts and peak

#include "sigkit/codec/byte_order.hpp"
#include "sigkit/codec/dither_clamp.hpp"
#include "sigkit/codec/g711.hpp"
#include "sigkit/codec/ieee_float.hpp"
#include "sigkit/codec/ima_adpcm.hpp"
#include "sigkit/codec/linear_pcm.hpp"
#include "sigkit/codec/ms_adpcm.hpp"
#include "sigkit/codec/sample_codec.hpp"
#include "sigkit/codec/sample_conversion.hpp"
#include "sigkit/codec/sample_encoding.hpp"
