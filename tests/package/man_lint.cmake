# SPDX-License-Identifier: MIT
#
# Lints the man pages and fails on any message: with mandoc, every message of
# `mandoc -T lint -W style`, down to style, except the two that depend on the
# machine rather than the pages (whether its manual database knows a page
# referred to); with groff alone, any warning of `groff -mdoc -ww -z`.  With
# neither, it says "not run", which the test reports as skipped.
#   cmake -DMAN_DIR=<man/> [-DMANDOC=<mandoc>] [-DGROFF=<groff>] -P man_lint.cmake
if(NOT DEFINED MAN_DIR)
  message(FATAL_ERROR "man_lint: MAN_DIR is not set")
endif()
# The links that give a function its own entry (see check_man_pages.cmake)
# are the pages they point at.
file(GLOB entries "${MAN_DIR}/*.3")
list(SORT entries)
set(pages "")
foreach(entry IN LISTS entries)
  if(NOT IS_SYMLINK "${entry}")
    list(APPEND pages "${entry}")
  endif()
endforeach()
if(NOT pages)
  message(FATAL_ERROR "no pages in ${MAN_DIR}")
endif()

if(MANDOC)
  execute_process(COMMAND "${MANDOC}" -T lint -W style ${pages}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[^\n]*(referenced manual not found|mandoc\\.db)[^\n]*\n?" "" messages
         "${out}${err}")
  # Exit 1 to 3 (style, warning, error) comes with the messages checked
  # here; 4 and above is mandoc failing to do its work.
  if(NOT messages STREQUAL "" OR rc GREATER 3)
    message(FATAL_ERROR "mandoc -T lint (exit ${rc}):\n${messages}")
  endif()
  set(tool "mandoc -T lint -W style")
elseif(GROFF)
  set(messages "")
  foreach(page IN LISTS pages)
    execute_process(COMMAND "${GROFF}" -mdoc -ww -z -Tutf8 "${page}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
      string(APPEND messages "${page} (exit ${rc}):\n${out}${err}")
    endif()
  endforeach()
  if(NOT messages STREQUAL "")
    message(FATAL_ERROR "groff -ww:\n${messages}")
  endif()
  set(tool "groff -mdoc -ww -z")
else()
  message("not run: neither mandoc nor groff is installed")
  return()
endif()
list(LENGTH pages n)
message(STATUS "${n} pages lint clean with ${tool}")
