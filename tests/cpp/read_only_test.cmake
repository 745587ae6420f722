# SPDX-License-Identifier: MIT
#
# A const list cannot be written through: compiles const_list_writes.cpp with
# its subject mutable, which must succeed, then const, which must fail with
# an error on every line marked "// case N" and on no other line of the file.
#   cmake -DCXX=<compiler> -DINCLUDE=<include dir> -DSOURCE=<const_list_writes.cpp>
#         "-DSTANDARDS=c++17;c++20" "-DFLAGS=<extra flags>" -P read_only_test.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE}" text)
get_filename_component(name "${SOURCE}" NAME)
string(REPLACE "." "\\." name_re "${name}")

# The line number of each marked case.
set(case_lines)
string(REGEX MATCHALL "// case [0-9]+\n" markers "${text}")
foreach(marker IN LISTS markers)
  string(FIND "${text}" "${marker}" at)
  string(SUBSTRING "${text}" 0 ${at} head)
  string(REGEX MATCHALL "\n" newlines "${head}")
  list(LENGTH newlines n)
  math(EXPR line "${n} + 1")
  list(APPEND case_lines ${line})
endforeach()
list(LENGTH case_lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "${name} marks no case")
endif()

foreach(std IN LISTS STANDARDS)
  set(compile ${CXX} -std=${std} -fsyntax-only ${FLAGS} "-I${INCLUDE}" "${SOURCE}")

  execute_process(COMMAND ${compile} -DREAD_ONLY=0 RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${std}: the mutable build of ${name} must compile:\n${out}")
  endif()

  execute_process(COMMAND ${compile} -DREAD_ONLY=1 RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${std}: ${name} compiled through a const list")
  endif()
  string(REGEX MATCHALL "${name_re}:[0-9]+:[0-9]+: (fatal )?error" errors "${out}")
  set(error_lines)
  foreach(e IN LISTS errors)
    string(REGEX MATCH ":([0-9]+):[0-9]+: " unused "${e}")
    list(APPEND error_lines ${CMAKE_MATCH_1})
  endforeach()
  foreach(line IN LISTS case_lines)
    if(NOT line IN_LIST error_lines)
      message(FATAL_ERROR "${std}: line ${line} of ${name} compiled through a const list:\n${out}")
    endif()
  endforeach()
  foreach(line IN LISTS error_lines)
    if(NOT line IN_LIST case_lines)
      message(FATAL_ERROR "${std}: an error on line ${line} of ${name}, which is no case:\n${out}")
    endif()
  endforeach()
  message(STATUS "${std}: all ${count} writes through a const list refused")
endforeach()
