# Runs the example programs on a small file as a user would: every
# conversion and back, a few filters, and the mistakes they must report.
# Inputs: CONVERT, FILTER (the examples), SWEEPDOWN (makes the input file),
# WORK_DIR, FIXTURES (tests/wav/fixtures, for a stereo input).

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

include("${CMAKE_CURRENT_LIST_DIR}/expect.cmake")

expect(0 "" "${SWEEPDOWN}")  # sweepdown.wav: 16,000 samples of 16-bit mono at 8 kHz

# Every encoding and back to 16-bit PCM. write_wav's header: RIFF (12),
# JUNK (36), "fmt " (24 for 8- and 16-bit PCM, 26 for G.711, 28 for IMA
# ADPCM, 48 for EXTENSIBLE), "fact" (12, all but PCM), the data header (8).
# IMA ADPCM keeps 31 whole blocks of 505 samples.
set(sizes_pcm_u8 16080)
set(sizes_pcm_s16 32080)
set(sizes_pcm_s24 48104)
set(sizes_pcm_s32 64104)
set(sizes_float32 64116)
set(sizes_float64 128116)
set(sizes_mulaw 16094)
set(sizes_alaw 16094)
set(sizes_ima_adpcm 8032)
set(back_ima_adpcm 31390)
foreach(encoding IN ITEMS pcm_u8 pcm_s16 pcm_s24 pcm_s32 float32 float64 mulaw alaw ima_adpcm)
  expect(0 "" "${CONVERT}" sweepdown.wav ${encoding}.wav ${encoding})
  expect_size(${encoding}.wav ${sizes_${encoding}})
  expect(0 "" "${CONVERT}" ${encoding}.wav back_${encoding}.wav pcm_s16)
  if(DEFINED back_${encoding})
    expect_size(back_${encoding}.wav ${back_${encoding}})
  else()
    expect_size(back_${encoding}.wav 32080)
  endif()
endforeach()
# 16-bit through 24, 32 and both float widths and back is lossless: the same
# samples as the original's, and without an encoding the output keeps the
# input's, byte for byte.
file(READ "${WORK_DIR}/sweepdown.wav" original OFFSET 44 HEX)
foreach(encoding IN ITEMS pcm_s16 pcm_s24 pcm_s32 float32 float64)
  file(READ "${WORK_DIR}/back_${encoding}.wav" copy OFFSET 80 HEX)
  if(NOT original STREQUAL copy)
    message(FATAL_ERROR "pcm_s16 -> ${encoding} -> pcm_s16 changed the samples")
  endif()
endforeach()
expect(0 "" "${CONVERT}" back_pcm_s16.wav same.wav)
file(SHA256 "${WORK_DIR}/back_pcm_s16.wav" first)
file(SHA256 "${WORK_DIR}/same.wav" second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "converting without an encoding changed the file")
endif()

file(WRITE "${WORK_DIR}/text.wav" "this is not a WAV file, just some text for the example")
expect(2 "usage" "${CONVERT}" sweepdown.wav out.wav flac)
expect(2 "usage" "${CONVERT}" sweepdown.wav out.wav ms_adpcm)
expect(2 "usage" "${CONVERT}" sweepdown.wav)
expect(1 "cannot open missing.wav" "${CONVERT}" missing.wav out.wav pcm_u8)
expect(1 "not a WAV file" "${CONVERT}" text.wav out.wav pcm_u8)
expect(1 "cannot write no/such/dir.wav" "${CONVERT}" sweepdown.wav no/such/dir.wav pcm_u8)
expect(1 "mono only" "${CONVERT}" "${FIXTURES}/ffmpeg_s24_stereo.wav" out.wav ima_adpcm)
expect(0 "" "${CONVERT}" "${FIXTURES}/ffmpeg_s24_stereo.wav" stereo.wav)
expect_size(stereo.wav 1064)  # 104 header bytes, 160 frames of 6

# A write that fails (here at the file size limit, its signal ignored) keeps
# the file that was there, even when it is the input, and leaves no
# temporary file behind.
file(COPY_FILE "${WORK_DIR}/sweepdown.wav" "${WORK_DIR}/victim.wav")
file(SHA256 "${WORK_DIR}/victim.wav" before)
expect(1 "cannot write victim.wav: File too large"
  sh -c "trap '' XFSZ && ulimit -f 20 && exec \"$0\" victim.wav victim.wav float64" "${CONVERT}")
file(SHA256 "${WORK_DIR}/victim.wav" after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "a failed conversion changed the file it was to replace")
endif()
file(GLOB temporary "${WORK_DIR}/.wav-example-*")
if(temporary)
  message(FATAL_ERROR "temporary files left: ${temporary}")
endif()

expect(0 "" "${FILTER}" sweepdown.wav low.wav lowpass 1000)
expect_size(low.wav 32044)
expect(0 "" "${FILTER}" sweepdown.wav band.wav bandpass 500 1500 400)
expect(0 "" "${FILTER}" sweepdown.wav high.wav highpass 2500 30)
expect(0 "" "${FILTER}" sweepdown.wav stop.wav bandstop 1000 2000)
expect(2 "usage" "${FILTER}" sweepdown.wav out.wav notch 1000)
expect(2 "usage" "${FILTER}" sweepdown.wav out.wav bandpass 1000)
expect(2 "not a frequency" "${FILTER}" sweepdown.wav out.wav lowpass 1k)
expect(2 "not a frequency: nan" "${FILTER}" sweepdown.wav out.wav bandpass 100 nan)
expect(2 "not an order: nan" "${FILTER}" sweepdown.wav out.wav lowpass 1000 nan)
expect(2 "even whole number" "${FILTER}" sweepdown.wav out.wav lowpass 1000 1e300)
expect(2 "even whole number" "${FILTER}" sweepdown.wav out.wav lowpass 1000 201)
expect(1 "between 0 and 4000" "${FILTER}" sweepdown.wav out.wav lowpass 4000)
expect(1 "lower edge first" "${FILTER}" sweepdown.wav out.wav bandpass 2000 1000)
expect(1 "cannot read missing.wav" "${FILTER}" missing.wav out.wav lowpass 1000)
expect(1 "cannot write no/such/dir.wav" "${FILTER}" sweepdown.wav no/such/dir.wav lowpass 1000)

file(REMOVE_RECURSE "${WORK_DIR}")
