# Runs one program as a user would and checks its file byte for byte.
# Inputs: PROGRAM (path to the executable), NAME (sweepdown or sweepcycle),
# WORK_DIR (scratch directory, emptied first).

set(expected_sweepdown  "123d0880d116879e892867737ba25436b3adda084712557e4c0366374b4ef555")
set(expected_sweepcycle "2c7d398ffbb561d1092bb4c8dfebdef55b3822137881257c420d583a41ba252e")
set(size_sweepdown  32044)
set(size_sweepcycle 768044)
set(expected_hash ${expected_${NAME}})
set(expected_size ${size_${NAME}})
set(output_file "${WORK_DIR}/${NAME}.wav")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# run(<label> <args>...): runs the program in WORK_DIR and expects exit 0,
# no output at all, and the exact file.
function(run label)
  execute_process(COMMAND "${PROGRAM}" ${ARGN}
    WORKING_DIRECTORY "${WORK_DIR}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${label}: exit status ${code}, stderr: ${err}")
  endif()
  if(NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "${label}: printed something: stdout '${out}' stderr '${err}'")
  endif()
  file(SIZE "${output_file}" size)
  if(NOT size EQUAL expected_size)
    message(FATAL_ERROR "${label}: ${NAME}.wav is ${size} bytes, expected ${expected_size}")
  endif()
  file(SHA256 "${output_file}" hash)
  if(NOT hash STREQUAL expected_hash)
    message(FATAL_ERROR "${label}: ${NAME}.wav has SHA-256 ${hash}, expected ${expected_hash}")
  endif()
endfunction()

run("first run")
run("second run over the existing file")
run("run with extra arguments" --help -o elsewhere.wav 42)
file(GLOB left_over "${WORK_DIR}/*")
list(LENGTH left_over file_count)
if(NOT file_count EQUAL 1)
  message(FATAL_ERROR "the program wrote other files too: ${left_over}")
endif()

# A file name that is taken by a directory cannot be written: one line on
# standard error naming the program, the file and the reason; exit 1.
file(REMOVE "${output_file}")
file(MAKE_DIRECTORY "${output_file}")
execute_process(COMMAND "${PROGRAM}"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 1)
  message(FATAL_ERROR "unwritable file: exit status ${code}, expected 1")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "unwritable file: printed on standard output: '${out}'")
endif()
if(NOT err STREQUAL "${NAME}: cannot write ${NAME}.wav: Is a directory\n")
  message(FATAL_ERROR "unwritable file: unexpected message '${err}'")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
