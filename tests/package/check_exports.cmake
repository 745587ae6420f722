# SPDX-License-Identifier: MIT
#
# Proves the shared library's dynamic interface: the functions it defines in
# its dynamic symbol table, each with its symbol version (name@@VERSION), are
# exactly the expected list, and its SONAME is libskiplist.so.<major>.
#   cmake -DLIB=<libskiplist.so> -DNM=<nm> -DREADELF=<readelf> -DEXPECTED=<file>
#         -DSONAME=<expected soname> -P check_exports.cmake
foreach(var LIB NM READELF EXPECTED SONAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIB}
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${nm_out}")
set(actual "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>@@VERSION"; a version node itself is an absolute
  # symbol (type A) and is not a function.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ ]+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND actual "${CMAKE_MATCH_2}")
    endif()
  endif()
endforeach()
list(SORT actual)

file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT actual STREQUAL expected)
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  message(FATAL_ERROR "exported symbols differ from ${EXPECTED}\n"
          "  not expected: ${extra}\n  missing: ${missing}")
endif()

execute_process(COMMAND ${READELF} -d ${LIB} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dyn MATCHES "\\(SONAME\\)[^\n]*\\[([^]]+)\\]")
  message(FATAL_ERROR "no SONAME in ${LIB}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL SONAME)
  message(FATAL_ERROR "SONAME is ${CMAKE_MATCH_1}, expected ${SONAME}")
endif()
list(LENGTH actual n)
message(STATUS "${n} exported functions, SONAME ${SONAME}: as expected")
