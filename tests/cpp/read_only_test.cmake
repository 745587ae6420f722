# SPDX-License-Identifier: MIT
#
# What must not compile: compiles SOURCE with its switch macro at 0, which
# must succeed, then at 1, which must fail with an error on every line marked
# "// case N" and on no other line of the file.  An error inside a header
# counts for the line of SOURCE that instantiated it (GCC's "required from
# here", Clang's "requested here"), so a static_assert in the header is
# charged to the caller's line.  A mark may end in a quoted text, as in
# `// case 3: "returns an unsigned type"`, which must then appear in the
# compiler's output: the refusal is the one meant, not some other error.
#   cmake -DCXX=<compiler> -DINCLUDE=<include dir> -DSOURCE=<file.cpp>
#         -DSWITCH=<macro, READ_ONLY by default> "-DSTANDARDS=c++17;c++20"
#         "-DFLAGS=<extra flags>" -P read_only_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SWITCH)
  set(SWITCH READ_ONLY)
endif()
file(READ "${SOURCE}" text)
get_filename_component(name "${SOURCE}" NAME)
string(REPLACE "." "\\." name_re "${name}")

# The line number of each marked case, and the texts the output must hold.
set(case_lines)
set(texts)
string(REGEX MATCHALL "// case [0-9]+[^\n]*\n" markers "${text}")
foreach(marker IN LISTS markers)
  string(FIND "${text}" "${marker}" at)
  string(SUBSTRING "${text}" 0 ${at} head)
  string(REGEX MATCHALL "\n" newlines "${head}")
  list(LENGTH newlines n)
  math(EXPR line "${n} + 1")
  list(APPEND case_lines ${line})
  if(marker MATCHES "\"([^\"]+)\"")
    list(APPEND texts "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH case_lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "${name} marks no case")
endif()

foreach(std IN LISTS STANDARDS)
  set(compile ${CXX} -std=${std} -fsyntax-only ${FLAGS} "-I${INCLUDE}" "${SOURCE}")

  execute_process(COMMAND ${compile} -D${SWITCH}=0 RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${std}: ${name} with ${SWITCH}=0 must compile:\n${out}")
  endif()

  execute_process(COMMAND ${compile} -D${SWITCH}=1 RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${std}: ${name} compiled with ${SWITCH}=1")
  endif()
  string(REGEX MATCHALL
         "${name_re}:[0-9]+:[0-9]+: ((fatal )?error|  required from here|note: in instantiation of [^\n]* requested here)"
         errors "${out}")
  set(error_lines)
  foreach(e IN LISTS errors)
    string(REGEX MATCH ":([0-9]+):[0-9]+: " unused "${e}")
    list(APPEND error_lines ${CMAKE_MATCH_1})
  endforeach()
  foreach(line IN LISTS case_lines)
    if(NOT line IN_LIST error_lines)
      message(FATAL_ERROR "${std}: line ${line} of ${name} compiled with ${SWITCH}=1:\n${out}")
    endif()
  endforeach()
  foreach(line IN LISTS error_lines)
    if(NOT line IN_LIST case_lines)
      message(FATAL_ERROR "${std}: an error on line ${line} of ${name}, which is no case:\n${out}")
    endif()
  endforeach()
  foreach(t IN LISTS texts)
    string(FIND "${out}" "${t}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${std}: no \"${t}\" in what ${name} gave with ${SWITCH}=1:\n${out}")
    endif()
  endforeach()
  message(STATUS "${std}: all ${count} cases of ${name} refused")
endforeach()
