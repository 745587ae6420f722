# SPDX-License-Identifier: MIT
#
# Shows that the ABI check catches what it exists for: builds the library
# from patched copies of the sources, one fault each, and runs check_abi.cmake
# on each build, which must fail with the fault's own message.  The unpatched
# copy, built the same way, must pass, so that a failure comes from the patch.
# Its ABI then stands in for the next release's baseline, against which
# skiplist_options_t may grow at its end and nowhere else (the inserted field
# goes before ctx, which SKIPLIST_OPTIONS_INIT leaves null, so that the
# sources still build).
# A patch that no longer matches its file fails the test: the table must
# follow the sources, not pass by testing nothing.
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<scratch dir> -DABIDIFF=<abidiff>
#         -DABIDW=<abidw> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++>
#         -DGENERATOR=<generator> [-DONLY=<fault name>] -P faults.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK_DIR ABIDIFF ABIDW C_COMPILER CXX_COMPILER GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "abi faults: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")

set(failures "")

# fault(<name> <expected message> [<file> <text> <replacement>]...)
#   Copies what the library is built from, replaces each text in its file
#   (relative to the source directory), builds the shared library with debug
#   info and runs the check.  An empty expected message means the check must
#   pass.  In a text or a replacement "|" stands for ";", at which CMake
#   splits the arguments.
function(fault name expect)
  if(DEFINED ONLY AND NOT ONLY STREQUAL name)
    return()
  endif()
  set(src "${WORK_DIR}/${name}/src")
  set(build "${WORK_DIR}/${name}/build")
  file(MAKE_DIRECTORY "${src}")
  foreach(part CMakeLists.txt cmake include lib man)
    file(COPY "${SOURCE_DIR}/${part}" DESTINATION "${src}")
  endforeach()
  set(patches ${ARGN})
  while(patches)
    list(POP_FRONT patches file text replacement)
    string(REPLACE "|" ";" text "${text}")
    string(REPLACE "|" ";" replacement "${replacement}")
    file(READ "${src}/${file}" before)
    string(REPLACE "${text}" "${replacement}" after "${before}")
    if(after STREQUAL before)
      string(APPEND failures "\n${name}: the patch no longer matches ${file}: \"${text}\"")
      set(failures "${failures}" PARENT_SCOPE)
      return()
    endif()
    file(WRITE "${src}/${file}" "${after}")
  endwhile()

  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${src}" -B "${build}" -G "${GENERATOR}"
                          -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                          -DCMAKE_BUILD_TYPE=Debug -DBUILD_SHARED_LIBS=ON
                          -DSKIPLIST_BUILD_TESTS=OFF -DSKIPLIST_BUILD_EXAMPLES=OFF
                          -DSKIPLIST_INSTALL=OFF
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --target skiplist
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT rc EQUAL 0)
    string(APPEND failures "\n${name}: the patched library does not build:\n${out}${err}")
    set(failures "${failures}" PARENT_SCOPE)
    return()
  endif()
  file(GLOB library "${build}/libskiplist.so.*.*.*")

  execute_process(COMMAND "${CMAKE_COMMAND}" -DABIDIFF=${ABIDIFF} -DABIDW=${ABIDW}
                          -DLIBRARY=${library} -DABI_DIR=${abi_dir}
                          -DWORK_DIR=${WORK_DIR}/${name}/check
                          -P "${CMAKE_CURRENT_LIST_DIR}/check_abi.cmake"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND failures "\n${name}: the check should pass, it failed:\n${said}")
    else()
      message(STATUS "${name}: passes, as it should")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failures "\n${name}: the check passed; it should fail with \"${expect}\":\n${said}")
  else()
    # CMake wraps the lines of an error message; compare with the spaces folded.
    string(REGEX REPLACE "[ \t\n]+" " " folded "${said}")
    string(FIND "${folded}" "${expect}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${name}: the check failed, but not with \"${expect}\":\n${said}")
    else()
      message(STATUS "${name}: caught (\"${expect}\")")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(nl "\n")
set(abi_dir "${SOURCE_DIR}/abi")
#     name                   the check's message
#       file                 text                                     replacement
fault(unpatched              "")
fault(parameter_type         "parameter 2 of type 'double' changed"
        include/skiplist.h   "skiplist_create(skiplist_t **list, double factor"
                             "skiplist_create(skiplist_t **list, float factor"
        lib/list.cpp         "skiplist_create(skiplist_t **list, double factor"
                             "skiplist_create(skiplist_t **list, float factor")
fault(removed_function       "[D] 'function void skiplist_iterator_prev(skiplist_iterator_t*)'"
        lib/skiplist.map     "    skiplist_iterator_prev|${nl}"   "${nl}")
fault(iterator_layout        "1 data member insertion: 'void* owner'"
        include/skiplist.h   "{ skiplist_node_t *node| } skiplist_iterator_t|"
                             "{ skiplist_node_t *node| void *owner| } skiplist_iterator_t|")
fault(added_to_1             "skiplist_erase_at is added to SKIPLIST_1, a node that is already released"
        lib/skiplist.map     "    skiplist_erase_at|${nl}"        "${nl}"
        lib/skiplist.map     "    skiplist_create|${nl}"
                             "    skiplist_create|${nl}    skiplist_erase_at|${nl}")
fault(added_to_1_1           "skiplist_erase_at is added to SKIPLIST_1.1, a node that is already released"
        lib/skiplist.map     "    skiplist_erase_at|${nl}"        "${nl}"
        lib/skiplist.map     "    skiplist_lower_bound|${nl}"
                             "    skiplist_lower_bound|${nl}    skiplist_erase_at|${nl}")
fault(status_value           "the enumerator SKIPLIST_ERR_NOMEM=3 is now SKIPLIST_ERR_NOMEM=6"
        include/skiplist.h   "SKIPLIST_ERR_NOMEM     = 3"    "SKIPLIST_ERR_NOMEM     = 6")

# The unpatched ABI as the baseline of a release after the last recorded one.
if(NOT DEFINED ONLY)
  set(abi_dir "${WORK_DIR}/next-abi")
  file(COPY "${SOURCE_DIR}/abi/" DESTINATION "${abi_dir}" FILES_MATCHING PATTERN "*.abi"
       PATTERN "*.suppr" PATTERN "baselines.txt")
  file(COPY_FILE "${WORK_DIR}/unpatched/check/current.abi" "${abi_dir}/skiplist-next.abi")
  file(APPEND "${abi_dir}/baselines.txt" "next  (the unpatched copy)\n")
  fault(options_appended     ""
          include/skiplist.h "${nl}} skiplist_options_t|"
                             "${nl}    void *hint|${nl}} skiplist_options_t|")
  fault(options_inserted     "1 data member insertion: 'void* hint'"
          include/skiplist.h "${nl}    void *ctx|${nl}"
                             "${nl}    void *hint|${nl}    void *ctx|${nl}")
endif()

if(failures)
  message(FATAL_ERROR "the ABI check misses a fault:${failures}")
endif()
