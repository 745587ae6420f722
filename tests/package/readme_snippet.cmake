# SPDX-License-Identifier: MIT
#
# Keeps the README's C++ quick start honest: the first ```cpp block after the
# "## C++" heading must be examples/quickstart.cpp without its opening comment
# lines, and that file is built and run as a test.
#   cmake -DREADME=<README.md> -DSOURCE=<quickstart.cpp> -P readme_snippet.cmake
file(READ ${README} readme)
string(FIND "${readme}" "\n## C++\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README has no '## C++' section")
endif()
string(SUBSTRING "${readme}" ${at} -1 readme)
string(FIND "${readme}" "```cpp\n" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "the C++ section has no cpp code block")
endif()
math(EXPR begin "${begin} + 7")
string(SUBSTRING "${readme}" ${begin} -1 readme)
string(FIND "${readme}" "```" end)
string(SUBSTRING "${readme}" 0 ${end} block)

file(READ ${SOURCE} source)
# Drop the leading comment and blank lines.
string(REGEX REPLACE "^((//[^\n]*)?\n)+" "" source "${source}")
if(NOT block STREQUAL source)
  message(FATAL_ERROR "the README's C++ block differs from ${SOURCE}")
endif()
message(STATUS "README C++ block matches ${SOURCE}")
