# SPDX-License-Identifier: MIT
#
# The ABI check: compares a built libskiplist.so with every released ABI
# listed in abi/baselines.txt and fails on
#   1. any change abidiff reports in a function of the baseline (a removed
#      function, a changed parameter or return type, a changed public struct
#      such as skiplist_iterator_t, a symbol moved to another version node),
#      minus what abi/skiplist.suppr declares harmless;
#   2. a function the baseline lacks whose symbol version is a released node
#      (one that any baseline has), or that has no version: a new function
#      belongs in a new node, unless some later release has it already under
#      the version it has now;
#   3. a SKIPLIST_* enumerator of the baseline that is gone or has another
#      value (the statuses are an anonymous enum, which no function names, so
#      abidiff's own type comparison does not reach it).
#   cmake -DABIDIFF=<abidiff> -DABIDW=<abidw> -DLIBRARY=<libskiplist.so.N.M.P>
#         -DABI_DIR=<source>/abi -DWORK_DIR=<scratch dir> -P check_abi.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var ABIDIFF ABIDW LIBRARY ABI_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_abi: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(current "${WORK_DIR}/current.abi")
set(suppressions "${ABI_DIR}/skiplist.suppr")

execute_process(COMMAND "${ABIDW}" --load-all-types --no-corpus-path --no-comp-dir-path
                        --short-locs --out-file "${current}" "${LIBRARY}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "abidw failed on ${LIBRARY} (${rc}):\n${err}")
endif()
file(READ "${current}" current_abi)
if(NOT current_abi MATCHES "<function-decl ")
  message(FATAL_ERROR "${LIBRARY} has no debug info for abidw to read (build it with -g)")
endif()

# The elf-symbol entries of an ABI record, as name@version.
function(abi_symbols abi out)
  string(REGEX MATCHALL "<elf-symbol name='[^']*'( version='[^']*')?" entries "${abi}")
  set(symbols "")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "name='([^']*)'" _ "${entry}")
    set(name "${CMAKE_MATCH_1}")
    set(version "")
    if(entry MATCHES "version='([^']*)'")
      set(version "${CMAKE_MATCH_1}")
    endif()
    list(APPEND symbols "${name}@${version}")
  endforeach()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

# The SKIPLIST_* enumerators of an ABI record, as NAME=value.
function(abi_enumerators abi out)
  string(REGEX MATCHALL "<enumerator name='SKIPLIST_[A-Z0-9_]*' value='-?[0-9]+'" entries "${abi}")
  set(pairs "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "<enumerator name='([^']*)' value='([^']*)'" "\\1=\\2" pair "${entry}")
    list(APPEND pairs "${pair}")
  endforeach()
  list(REMOVE_DUPLICATES pairs)
  set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

# The released baselines, and every symbol and version node they hold.
file(STRINGS "${ABI_DIR}/baselines.txt" lines REGEX "^[^# ]")
set(baselines "")
set(released_symbols "")
set(released_nodes "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ ]+" version "${line}")
  set(record "${ABI_DIR}/skiplist-${version}.abi")
  if(NOT EXISTS "${record}")
    message(FATAL_ERROR "abi/baselines.txt lists ${version}, but ${record} is missing")
  endif()
  list(APPEND baselines "${version}")
  file(READ "${record}" abi)
  abi_symbols("${abi}" symbols)
  list(APPEND released_symbols ${symbols})
  foreach(symbol IN LISTS symbols)
    string(REGEX REPLACE "^[^@]*@" "" node "${symbol}")
    list(APPEND released_nodes "${node}")
  endforeach()
endforeach()
if(NOT baselines)
  message(FATAL_ERROR "abi/baselines.txt lists no baseline")
endif()
list(REMOVE_DUPLICATES released_nodes)
list(REMOVE_ITEM released_nodes "")
abi_enumerators("${current_abi}" current_enumerators)

set(faults "")
foreach(version IN LISTS baselines)
  set(record "${ABI_DIR}/skiplist-${version}.abi")

  # 1. Everything but additions.  abidiff's status is a bit set (1: error,
  #    2: usage, 4: a change, 8: an incompatible change); with the additions
  #    left out, any bit is a fault.
  execute_process(COMMAND "${ABIDIFF}" --no-added-syms --suppressions "${suppressions}"
                          "${record}" "${current}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND faults "\n-- against ${version}: abidiff reports a change (status ${rc}):\n"
           "${out}${err}")
  endif()

  # 2. The additions, each with its symbol version: "[A] 'function ...'
  #    {name@@NODE}", or "[A] name@@NODE" for a symbol without debug info.
  execute_process(COMMAND "${ABIDIFF}" --suppressions "${suppressions}" "${record}" "${current}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc MATCHES "^[0-9]+$")
    math(EXPR failed "${rc} & 3")
  else()
    set(failed 1)
  endif()
  if(NOT failed)
    string(REGEX MATCHALL "\n *\\[A\\][^\n]*" added_lines "${out}")
    set(added "")
    foreach(entry IN LISTS added_lines)
      if(entry MATCHES "([A-Za-z_][A-Za-z0-9_]*)(@@?([A-Za-z0-9_.]+))?}?[ \t]*$")
        set(name "${CMAKE_MATCH_1}")
        set(node "${CMAKE_MATCH_3}")
        list(APPEND added "${name}@@${node}")
        if(NOT node)
          string(APPEND faults "\n-- against ${version}: ${name} is added without a symbol version")
        elseif(NOT "${name}@${node}" IN_LIST released_symbols AND node IN_LIST released_nodes)
          string(APPEND faults "\n-- against ${version}: ${name} is added to ${node}, a node "
                 "that is already released; a new function goes into a new node")
        endif()
      endif()
    endforeach()
  else()
    string(APPEND faults "\n-- against ${version}: abidiff failed (status ${rc}):\n${out}${err}")
  endif()

  # 3. The enumerators.
  file(READ "${record}" abi)
  abi_enumerators("${abi}" enumerators)
  if(NOT enumerators)
    string(APPEND faults "\n-- ${record} holds no SKIPLIST_* enumerator")
  endif()
  foreach(pair IN LISTS enumerators)
    if(NOT pair IN_LIST current_enumerators)
      string(REGEX REPLACE "=.*" "" name "${pair}")
      string(REGEX MATCH "${name}=[^;]*" now "${current_enumerators}")
      if(NOT now)
        set(now "no ${name}")
      endif()
      string(APPEND faults "\n-- against ${version}: the enumerator ${pair} is now ${now}")
    endif()
  endforeach()

  string(REPLACE ";" " " added "${added}")
  if(NOT added)
    set(added "none")
  endif()
  message(STATUS "against ${version}: added ${added}")
endforeach()

if(faults)
  message(FATAL_ERROR "the ABI of ${LIBRARY} breaks a released one:${faults}")
endif()
string(REPLACE ";" ", " baselines "${baselines}")
message(STATUS "the ABI of ${LIBRARY} keeps that of ${baselines}")
