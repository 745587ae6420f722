# SPDX-License-Identifier: MIT
#
# The symbol versions at load time, with the dynamic loader choosing the
# library through LD_LIBRARY_PATH (the programs carry no run path):
#   - the program that seeks runs against this build's library;
#   - against a stand-in 1.0 library (the same objects, exporting only the
#     SKIPLIST_1 functions) the loader refuses it, naming SKIPLIST_1.1;
#   - a program that uses only 1.0 functions, built against this library,
#     loads that stand-in and runs.
#   cmake -DSEEK_PROGRAM=<exe> -DPLAIN_PROGRAM=<exe> -DLIB_DIR=<dir> -DLIB_1_0_DIR=<dir>
#         -P loader_check.cmake
foreach(var SEEK_PROGRAM PLAIN_PROGRAM LIB_DIR LIB_1_0_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "loader_check: ${var} is not set")
  endif()
endforeach()

# Runs a command (optionally led by more VAR=value settings) with the loader
# searching `dir` first.
function(run_with dir)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${dir}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

run_with("${LIB_DIR}" "${SEEK_PROGRAM}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the seeking program fails against this build's library (${rc}):\n${out}")
endif()

run_with("${LIB_1_0_DIR}" "${SEEK_PROGRAM}")
set(refusal "${LIB_1_0_DIR}/libskiplist.so.1: version `SKIPLIST_1.1' not found")
string(FIND "${out}" "${refusal}" at)
if(rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "against the 1.0 library the seeking program should be refused "
          "with \"${refusal}\"; it gave (exit ${rc}):\n${out}")
endif()
message(STATUS "1.1 program against 1.0: ${out}")

# The loader's own account of which file it bound, then a real run.
run_with("${LIB_1_0_DIR}" LD_TRACE_LOADED_OBJECTS=1 "${PLAIN_PROGRAM}")
if(NOT out MATCHES "libskiplist\\.so\\.1 => ${LIB_1_0_DIR}/libskiplist\\.so\\.1 ")
  message(FATAL_ERROR "the 1.0 program did not bind the stand-in 1.0 library:\n${out}")
endif()
run_with("${LIB_1_0_DIR}" "${PLAIN_PROGRAM}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the 1.0 program fails against the 1.0 library (${rc}):\n${out}")
endif()
message(STATUS "1.0 program against 1.0: ${out}")
