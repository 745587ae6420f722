# SPDX-License-Identifier: MIT
#
# Run by cpack on the staged files before it makes the packages
# (CPACK_PRE_BUILD_SCRIPTS).  For the Debian packages: Debian's policy wants
# the man pages and the changelog compressed with gzip -9n (no name or time
# stamp, so that the package is reproducible), and a link to a page made a
# link to the compressed page.  The archive keeps the pages as installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(GZIP NAMES gzip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES OFF "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(NOT file MATCHES "/share/man/man[0-9]/[^/]+\\.[0-9]$" AND
     NOT file MATCHES "/share/doc/[^/]+/changelog$")
    continue()
  endif()
  if(IS_SYMLINK "${file}")
    file(READ_SYMLINK "${file}" target)
    file(REMOVE "${file}")
    file(CREATE_LINK "${target}.gz" "${file}.gz" SYMBOLIC)
  else()
    execute_process(COMMAND "${GZIP}" -9n "${file}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "gzip -9n ${file} failed (${rc})")
    endif()
  endif()
endforeach()
