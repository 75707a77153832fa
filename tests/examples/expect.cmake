# Helpers for the example scripts: run a command as a user would and check
# its exit status, its message and the files it leaves. WORK_DIR is the
# scratch folder the commands run in.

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
