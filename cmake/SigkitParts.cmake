# The optional parts of the build: each is built when what it needs is
# found, and reported in one summary at the end of configure; a part whose
# packages are missing is left out, never a failed configure.
#
# A part with a switch (SIGKIT_BUILD_COMMAND, SIGKIT_BUILD_PYTHON, ...)
# takes AUTO (build it when its packages are found), ON (build it, and stop
# configure with the packages to install when they are missing) or OFF.
# After sigkit_resolve_part the switch reads ON or OFF for the rest of the
# configure (a normal variable over the cache entry), so `if(SIGKIT_BUILD_X)`
# says whether the part is built.
#
# The summary also goes to ${PROJECT_BINARY_DIR}/sigkit-parts.txt, one part
# a line: name, state (built, missing or off) and its Debian packages,
# separated by tabs. The test setup_packages checks .ci/setup's list
# against it.

# sigkit_part_switch(<variable> <default> <description>)
function(sigkit_part_switch variable default description)
  set(${variable} ${default} CACHE STRING "${description} (AUTO: when found; ON; OFF)")
  set_property(CACHE ${variable} PROPERTY STRINGS AUTO ON OFF)
endfunction()

function(sigkit_record_part name state label packages)
  list(JOIN packages " " package_text)
  set_property(GLOBAL APPEND PROPERTY SIGKIT_PARTS "${name}\t${state}\t${package_text}\t${label}")
endfunction()

# sigkit_resolve_part(<switch variable> <name> <label> FOUND <true|false>
#                     PACKAGES <Debian packages>... [WHY <what is missing>])
function(sigkit_resolve_part variable name label)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "FOUND;WHY" "PACKAGES")
  string(TOUPPER "${${variable}}" request)
  if(request STREQUAL "OFF" OR request STREQUAL "FALSE" OR request STREQUAL "NO" OR request STREQUAL "0")
    sigkit_record_part(${name} off "${label}" "${arg_PACKAGES}")
    set(${variable} OFF PARENT_SCOPE)
    return()
  endif()
  if(arg_FOUND)
    sigkit_record_part(${name} built "${label}" "${arg_PACKAGES}")
    set(${variable} ON PARENT_SCOPE)
    return()
  endif()
  list(JOIN arg_PACKAGES " " package_text)
  if(NOT request STREQUAL "AUTO")
    message(FATAL_ERROR "${variable}=${${variable}}: ${label} needs ${arg_WHY}, which was not found.\n"
                        "Install it with:  bash .ci/setup test   (or: apt-get install ${package_text})\n"
                        "or configure with -D${variable}=AUTO to leave it out when it is missing.")
  endif()
  sigkit_record_part(${name} missing "${label}" "${arg_PACKAGES}")
  set(${variable} OFF PARENT_SCOPE)
endfunction()

# sigkit_report_part(<name> <label> FOUND <true|false> PACKAGES <Debian packages>...)
# A part without a switch of its own (tests that report themselves skipped,
# a benchmark's optional peer): only reported.
function(sigkit_report_part name label)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FOUND" "PACKAGES")
  if(arg_FOUND)
    sigkit_record_part(${name} built "${label}" "${arg_PACKAGES}")
  else()
    sigkit_record_part(${name} missing "${label}" "${arg_PACKAGES}")
  endif()
endfunction()

# Prints the summary and writes sigkit-parts.txt.
function(sigkit_parts_summary)
  get_property(parts GLOBAL PROPERTY SIGKIT_PARTS)
  set(text "")
  set(lines "")
  set(missing_packages "")
  foreach(part IN LISTS parts)
    string(REPLACE "\t" ";" fields "${part}")
    list(GET fields 0 name)
    list(GET fields 1 state)
    list(GET fields 2 packages)
    list(GET fields 3 label)
    string(APPEND text "${name}\t${state}\t${packages}\n")
    if(state STREQUAL "built")
      set(what "yes")
    elseif(state STREQUAL "off")
      set(what "no (switched off)")
    else()
      set(what "no: missing ${packages}")
      list(APPEND missing_packages ${packages})
    endif()
    string(LENGTH "${label}" width)
    math(EXPR pad "42 - ${width}")
    if(pad LESS 1)
      set(pad 1)
    endif()
    string(REPEAT " " ${pad} spaces)
    string(APPEND lines "--   ${label}${spaces}${what}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/sigkit-parts.txt "${text}")
  set(advice "")
  if(missing_packages)
    string(REPLACE " " ";" missing_packages "${missing_packages}")
    list(REMOVE_DUPLICATES missing_packages)
    list(JOIN missing_packages " " missing_text)
    set(advice "--   To build what is missing: bash .ci/setup test  (apt-get install ${missing_text})\n")
  endif()
  message(STATUS "sigkit ${PROJECT_VERSION}, optional parts:\n${lines}${advice}")
endfunction()
