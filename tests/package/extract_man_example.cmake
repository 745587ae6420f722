# SPDX-License-Identifier: MIT
#
# Takes the example program of a man page out of its roff: the first literal
# display (.Bd -literal ... .Ed) of the EXAMPLES section is the program, the
# second is the output the page says it prints.  The program is written with a
# #line directive, so that a compiler message points into the page itself.
#   cmake -DPAGE=<page> -DPROGRAM=<out .c> -DOUTPUT=<out .txt> -P extract_man_example.cmake
foreach(var PAGE PROGRAM OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "extract_man_example: ${var} is not set")
  endif()
endforeach()

file(READ "${PAGE}" page)
string(FIND "${page}" "\n.Sh EXAMPLES\n" section)
if(section EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no EXAMPLES section")
endif()
math(EXPR section "${section} + 1")

# Finds the literal display that starts at or after offset `from`; sets
# <prefix>_text to its lines, <prefix>_line to the page line of its first
# line and <prefix>_next to the offset just past its .Ed.
function(take_display from prefix)
  string(SUBSTRING "${page}" ${from} -1 rest)
  string(FIND "${rest}" "\n.Bd -literal" open)
  string(FIND "${rest}" "\n.Sh " next_section)
  if(open EQUAL -1 OR (NOT next_section EQUAL -1 AND next_section LESS open))
    message(FATAL_ERROR "${PAGE}: the EXAMPLES section needs a program and its output, "
                        "each in a .Bd -literal display")
  endif()
  math(EXPR open "${open} + 1")
  string(SUBSTRING "${rest}" ${open} -1 rest)
  string(FIND "${rest}" "\n" eol)
  math(EXPR body_at "${eol} + 1")
  string(SUBSTRING "${rest}" ${body_at} -1 body)
  string(FIND "${body}" "\n.Ed\n" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "${PAGE}: a .Bd -literal display has no .Ed")
  endif()
  math(EXPR close "${close} + 1")
  string(SUBSTRING "${body}" 0 ${close} text)
  if(text MATCHES "(^|\n)\\.")
    message(FATAL_ERROR "${PAGE}: a request or macro inside the example display")
  endif()

  # roff escapes back to C.  A backslash is written \e; any other escape left
  # afterwards is one this extraction does not know, and is refused rather
  # than passed on changed.
  string(REPLACE "\\e" "@SKIPLIST_BACKSLASH@" text "${text}")
  string(REPLACE "\\&" "" text "${text}")
  string(REPLACE "\\-" "-" text "${text}")
  string(REPLACE "\\(aq" "'" text "${text}")
  string(REPLACE "\\(dq" "\"" text "${text}")
  string(REPLACE "\\(ga" "`" text "${text}")
  if(text MATCHES "\\\\")
    message(FATAL_ERROR "${PAGE}: an unsupported roff escape in the example")
  endif()
  string(REPLACE "@SKIPLIST_BACKSLASH@" "\\" text "${text}")

  math(EXPR before "${from} + ${open} + ${body_at}")
  string(SUBSTRING "${page}" 0 ${before} head)
  string(REGEX MATCHALL "\n" newlines "${head}")
  list(LENGTH newlines line)
  math(EXPR line "${line} + 1")
  math(EXPR next "${before} + ${close}")
  set(${prefix}_text "${text}" PARENT_SCOPE)
  set(${prefix}_line ${line} PARENT_SCOPE)
  set(${prefix}_next ${next} PARENT_SCOPE)
endfunction()

take_display(${section} program)
take_display(${program_next} output)
file(WRITE "${PROGRAM}" "#line ${program_line} \"${PAGE}\"\n${program_text}")
file(WRITE "${OUTPUT}" "${output_text}")
