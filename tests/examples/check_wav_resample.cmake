# Runs wav_resample on a small file as a user would: up, down and back,
# every preset name, another encoding, and the mistakes it must report.
# Inputs: RESAMPLE, CONVERT (the examples), SWEEPDOWN (makes the input
# file), WORK_DIR.

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

include("${CMAKE_CURRENT_LIST_DIR}/expect.cmake")

# The sample rate in the header: write_wav puts "fmt " after a 36-byte JUNK
# chunk, so nSamplesPerSec is at byte 60, little-endian.
function(expect_rate file hex)
  file(READ "${WORK_DIR}/${file}" got OFFSET 60 LIMIT 4 HEX)
  if(NOT got STREQUAL hex)
    message(FATAL_ERROR "${file}: sample rate bytes ${got}, expected ${hex}")
  endif()
endfunction()

expect(0 "" "${SWEEPDOWN}")  # sweepdown.wav: 16,000 samples of 16-bit mono at 8 kHz

# 16-bit PCM keeps its encoding: 2 bytes a frame after an 80-byte header.
expect(0 "" "${RESAMPLE}" sweepdown.wav up.wav 48000)                # 96,000 frames
expect_size(up.wav 192080)
expect_rate(up.wav "80bb0000")
expect(0 "" "${RESAMPLE}" up.wav back.wav 8000 quick)                # 16,000 frames
expect_size(back.wav 32080)
expect(0 "" "${RESAMPLE}" sweepdown.wav cd.wav 44100 very_high)      # ceil(16000 * 441 / 80) = 88,200
expect_size(cd.wav 176480)
expect_rate(cd.wav "44ac0000")
expect(0 "" "${RESAMPLE}" sweepdown.wav cd.wav 22050 medium)         # again, over the file: 44,100
expect_size(cd.wav 88280)
expect(0 "" "${RESAMPLE}" sweepdown.wav same.wav 8000 high)          # equal rates: the same samples
file(READ "${WORK_DIR}/sweepdown.wav" original OFFSET 44 HEX)
file(READ "${WORK_DIR}/same.wav" copy OFFSET 80 HEX)
if(NOT original STREQUAL copy)
  message(FATAL_ERROR "resampling to the same rate changed the samples")
endif()
# 8-bit PCM stays 8-bit.
expect(0 "" "${CONVERT}" sweepdown.wav u8.wav pcm_u8)
expect(0 "" "${RESAMPLE}" u8.wav u8_up.wav 16000)
expect_size(u8_up.wav 32080)

expect(2 "usage" "${RESAMPLE}" sweepdown.wav out.wav)
expect(2 "usage" "${RESAMPLE}" sweepdown.wav out.wav 48000 high extra)
expect(2 "not a sample rate in Hz: 48k" "${RESAMPLE}" sweepdown.wav out.wav 48k)
expect(2 "not a sample rate in Hz: 0" "${RESAMPLE}" sweepdown.wav out.wav 0)
expect(2 "not a sample rate in Hz: 3000000000" "${RESAMPLE}" sweepdown.wav out.wav 3000000000)
expect(2 "not a quality: best" "${RESAMPLE}" sweepdown.wav out.wav 48000 best)
expect(1 "cannot open missing.wav" "${RESAMPLE}" missing.wav out.wav 48000)
file(WRITE "${WORK_DIR}/text.wav" "this is not a WAV file, just some text for the example")
expect(1 "not a WAV file" "${RESAMPLE}" text.wav out.wav 48000)
expect(1 "too fine to support" "${RESAMPLE}" sweepdown.wav out.wav 2147483647)
expect(1 "cannot write no/such/dir.wav" "${RESAMPLE}" sweepdown.wav no/such/dir.wav 48000)

# A FIFO named as the output is written in place, not replaced by a file;
# a name as long as a name can be is taken as it is.
find_program(MKFIFO mkfifo)
if(MKFIFO)
  expect(0 "" "${MKFIFO}" "${WORK_DIR}/fifo")
  # (No semicolons: CMake would split the script at them.)
  expect(0 "" sh -c "timeout 20 cat fifo > from_fifo.wav & \"$0\" sweepdown.wav fifo 16000 && wait $!"
    "${RESAMPLE}")
  expect_size(from_fifo.wav 64080)  # 32,000 frames of 16 bits
  if(NOT IS_DIRECTORY "${WORK_DIR}/fifo" AND EXISTS "${WORK_DIR}/fifo")
    execute_process(COMMAND test -p "${WORK_DIR}/fifo" RESULT_VARIABLE not_fifo)
    if(NOT not_fifo EQUAL 0)
      message(FATAL_ERROR "the FIFO was replaced by a file")
    endif()
  endif()
  file(REMOVE "${WORK_DIR}/fifo" "${WORK_DIR}/from_fifo.wav")
endif()
string(REPEAT "n" 251 long_name)
expect(0 "" "${RESAMPLE}" sweepdown.wav "${long_name}.wav" 16000)
expect_size("${long_name}.wav" 64080)
file(REMOVE "${WORK_DIR}/${long_name}.wav")

# No failure left a file behind, finished or partial.
file(GLOB left "${WORK_DIR}/*")
list(TRANSFORM left REPLACE "^.*/" "")
list(SORT left)
set(expected back.wav cd.wav same.wav sweepdown.wav text.wav u8.wav u8_up.wav up.wav)
if(NOT left STREQUAL expected)
  message(FATAL_ERROR "files left: ${left}, expected ${expected}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
