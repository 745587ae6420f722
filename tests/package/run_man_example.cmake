# SPDX-License-Identifier: MIT
#
# Runs the example program taken from a man page and holds it to the output
# the page shows: the same lines, byte for byte, and exit status 0.
#   cmake -DPROGRAM=<executable> -DEXPECTED=<output file> -P run_man_example.cmake
foreach(var PROGRAM EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_man_example: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example exited with ${rc}\n${out}${err}")
endif()
file(READ "${EXPECTED}" expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the example's output differs from the page's\n"
          "--- the page shows:\n${expected}--- the program printed:\n${out}")
endif()
message(STATUS "the example prints what its page shows")
