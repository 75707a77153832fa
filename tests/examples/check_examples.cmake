# Runs the example programs on a small file as a user would: every
# conversion and back, a few filters, and the mistakes they must report.
# Inputs: CONVERT, FILTER (the examples), SWEEPDOWN (makes the input file),
# WORK_DIR.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# expect(<exit code> <text expected on stderr, or "">  <command>...)
function(expect code text)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL code)
    message(FATAL_ERROR "${ARGN}: exit ${got}, expected ${code}\n${out}${err}")
  endif()
  if(NOT text STREQUAL "" AND NOT err MATCHES "${text}")
    message(FATAL_ERROR "${ARGN}: stderr '${err}' does not say '${text}'")
  endif()
endfunction()

function(expect_size file size)
  file(SIZE "${WORK_DIR}/${file}" got)
  if(NOT got EQUAL size)
    message(FATAL_ERROR "${file} is ${got} bytes, expected ${size}")
  endif()
endfunction()

expect(0 "" "${SWEEPDOWN}")  # sweepdown.wav: 16,000 samples of 16-bit mono at 8 kHz

# Every encoding and back to 16-bit PCM. Sizes: 8-bit and G.711 keep one byte
# per sample; IMA ADPCM keeps 31 whole blocks of 505 samples and reads back
# one sample more than it wrote.
set(sizes_pcm8 16044)
set(sizes_pcm16 32044)
set(sizes_mulaw 16058)
set(sizes_alaw 16058)
set(sizes_ima_adpcm 7996)
set(back_ima_adpcm 31356)
foreach(encoding IN ITEMS pcm8 pcm16 mulaw alaw ima_adpcm)
  expect(0 "" "${CONVERT}" sweepdown.wav ${encoding}.wav ${encoding})
  expect_size(${encoding}.wav ${sizes_${encoding}})
  expect(0 "" "${CONVERT}" ${encoding}.wav back_${encoding}.wav pcm16)
  if(DEFINED back_${encoding})
    expect_size(back_${encoding}.wav ${back_${encoding}})
  else()
    expect_size(back_${encoding}.wav 32044)
  endif()
endforeach()
# 16-bit to 16-bit is lossless: the same bytes.
file(SHA256 "${WORK_DIR}/sweepdown.wav" original)
file(SHA256 "${WORK_DIR}/back_pcm16.wav" copy)
if(NOT original STREQUAL copy)
  message(FATAL_ERROR "pcm16 -> pcm16 changed the file")
endif()

file(WRITE "${WORK_DIR}/text.wav" "this is not a WAV file, just some text for the example")
expect(2 "usage" "${CONVERT}" sweepdown.wav out.wav flac)
expect(2 "usage" "${CONVERT}" sweepdown.wav)
expect(1 "cannot open missing.wav" "${CONVERT}" missing.wav out.wav pcm8)
expect(1 "not a WAV file" "${CONVERT}" text.wav out.wav pcm8)
expect(1 "cannot write no/such/dir.wav" "${CONVERT}" sweepdown.wav no/such/dir.wav pcm8)

expect(0 "" "${FILTER}" sweepdown.wav low.wav lowpass 1000)
expect_size(low.wav 32044)
expect(0 "" "${FILTER}" sweepdown.wav band.wav bandpass 500 1500 400)
expect(0 "" "${FILTER}" sweepdown.wav high.wav highpass 2500 30)
expect(0 "" "${FILTER}" sweepdown.wav stop.wav bandstop 1000 2000)
expect(2 "usage" "${FILTER}" sweepdown.wav out.wav notch 1000)
expect(2 "usage" "${FILTER}" sweepdown.wav out.wav bandpass 1000)
expect(1 "not a frequency" "${FILTER}" sweepdown.wav out.wav lowpass 1k)
expect(1 "even whole number" "${FILTER}" sweepdown.wav out.wav lowpass 1000 201)
expect(1 "between 0 and 4000" "${FILTER}" sweepdown.wav out.wav lowpass 4000)
expect(1 "lower edge first" "${FILTER}" sweepdown.wav out.wav bandpass 2000 1000)
expect(1 "cannot read missing.wav" "${FILTER}" missing.wav out.wav lowpass 1000)
expect(1 "cannot write no/such/dir.wav" "${FILTER}" sweepdown.wav no/such/dir.wav lowpass 1000)

file(REMOVE_RECURSE "${WORK_DIR}")
