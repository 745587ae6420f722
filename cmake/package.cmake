# SPDX-License-Identifier: MIT
#
# Packages made with cpack from the install rules (cmake/install.cmake):
#   - Debian packages named as Debian names a library: libskiplist1 holds the
#     Runtime component (libskiplist.so.1 and the file it names), depends on
#     what dpkg-shlibdeps finds the library needs, and carries shlibs, a
#     symbols file and the ldconfig trigger; libskiplist-dev holds
#     the Development component (the headers, the unversioned .so link, the
#     CMake package, skiplist.pc, the man pages) and depends on exactly the
#     same version of libskiplist1.  Each carries a copyright file made from
#     LICENSE and a changelog made from CHANGELOG.md, and its man pages and
#     changelog compressed, as Debian's policy asks;
#   - a .tar.gz of the whole installation (no sources), LICENSE included.
# The Debian packages install under /usr whatever CMAKE_INSTALL_PREFIX is; a
# build configured with -DCMAKE_INSTALL_PREFIX=/usr puts the library in the
# multiarch directory (lib/<triplet>) as Debian's own libraries are.
#   cpack --config <build>/CPackConfig.cmake [-G DEB|TGZ]
set(SKIPLIST_PACKAGE_CONTACT "The skiplist authors <skiplist@example.org>"
    CACHE STRING "The Maintainer of the Debian packages (a name and an address)")

set(skiplist_package_dir "${PROJECT_BINARY_DIR}/package")
set(skiplist_runtime_package "libskiplist${PROJECT_VERSION_MAJOR}")
set(skiplist_dev_package "libskiplist-dev")

# The licence, wherever the files go; the Debian packages carry it in their
# copyright files instead.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT License)

# Debian's copyright file, in its machine-readable format: the MIT licence is
# the one Debian calls Expat.
file(STRINGS LICENSE skiplist_license_lines)
set(skiplist_copyright_holder "")
set(skiplist_license_text "")
foreach(line IN LISTS skiplist_license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(skiplist_copyright_holder "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    string(APPEND skiplist_license_text " .\n")
  elseif(NOT line STREQUAL "MIT License")
    string(APPEND skiplist_license_text " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" skiplist_license_text "${skiplist_license_text}")
if(NOT skiplist_copyright_holder)
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line")
endif()
file(WRITE "${skiplist_package_dir}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n\n"
  "Files: *\n"
  "Copyright: ${skiplist_copyright_holder}\n"
  "License: Expat\n"
  "${skiplist_license_text}")

# The Debian changelog: one entry per released section of CHANGELOG.md, its
# subsections as bracketed headings and its items as entries.  The packages
# are native (the version has no Debian revision), so it is named changelog.
# The text goes through CMake lists, which split at ";" and pair brackets, so
# those three characters are stood in for until the end.
file(READ CHANGELOG.md skiplist_changelog)
string(REPLACE ";" "<sc>" skiplist_changelog "${skiplist_changelog}")
string(REPLACE "[" "<lb>" skiplist_changelog "${skiplist_changelog}")
string(REPLACE "]" "<rb>" skiplist_changelog "${skiplist_changelog}")
string(REPLACE "\n" ";" skiplist_changelog_lines "${skiplist_changelog}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)
set(skiplist_debian_changelog "")
set(skiplist_entry "")
set(skiplist_entry_trailer "")
set(skiplist_item "")
# Appends the item gathered so far to the entry, wrapped at 79 columns.
macro(skiplist_flush_item)
  if(NOT skiplist_item STREQUAL "")
    string(REGEX REPLACE " +" ";" words "${skiplist_item}")
    set(row "  *")
    foreach(word IN LISTS words)
      string(LENGTH "${row} ${word}" width)
      if(width GREATER 79 AND NOT row MATCHES "^ +\\*?$")
        string(APPEND skiplist_entry "${row}\n")
        set(row "   ")
      endif()
      string(APPEND row " ${word}")
    endforeach()
    string(APPEND skiplist_entry "${row}\n")
    set(skiplist_item "")
  endif()
endmacro()
foreach(line IN LISTS skiplist_changelog_lines "## <lb>end<rb>")
  if(line MATCHES "^## <lb>")
    skiplist_flush_item()
    if(skiplist_entry)
      string(APPEND skiplist_debian_changelog "${skiplist_entry}\n${skiplist_entry_trailer}\n")
    endif()
    set(skiplist_entry "")
    if(line MATCHES "^## <lb>([0-9]+\\.[0-9]+\\.[0-9]+)<rb> - ([0-9-]+)")
      set(version "${CMAKE_MATCH_1}")
      execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00" OUTPUT_VARIABLE date
                      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "cannot turn the date of ${version} in CHANGELOG.md into RFC 5322")
      endif()
      set(skiplist_entry "${PROJECT_NAME} (${version}) unstable; urgency=medium\n")
      set(skiplist_entry_trailer " -- ${SKIPLIST_PACKAGE_CONTACT}  ${date}\n")
    endif()
  elseif(NOT skiplist_entry STREQUAL "")
    if(line MATCHES "^### (.*)$")
      set(heading "${CMAKE_MATCH_1}")
      skiplist_flush_item()
      string(APPEND skiplist_entry "\n  <lb> ${heading} <rb>\n")
    elseif(line MATCHES "^- (.*)$")
      set(item "${CMAKE_MATCH_1}")
      skiplist_flush_item()
      set(skiplist_item "${item}")
    elseif(line MATCHES "^  +(.*)$")
      string(APPEND skiplist_item " ${CMAKE_MATCH_1}")
    else()
      skiplist_flush_item()
    endif()
  endif()
endforeach()
if(NOT skiplist_debian_changelog MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\)")
  message(STATUS "CHANGELOG.md names no release ${PROJECT_VERSION} on top; "
          "the Debian packages' changelog will not match their version")
endif()
string(REPLACE "<sc>" ";" skiplist_debian_changelog "${skiplist_debian_changelog}")
string(REPLACE "<lb>" "[" skiplist_debian_changelog "${skiplist_debian_changelog}")
string(REPLACE "<rb>" "]" skiplist_debian_changelog "${skiplist_debian_changelog}")
file(WRITE "${skiplist_package_dir}/changelog" "${skiplist_debian_changelog}")

set(skiplist_doc_components Runtime Development)
set(skiplist_doc_packages ${skiplist_runtime_package} ${skiplist_dev_package})
foreach(component package IN ZIP_LISTS skiplist_doc_components skiplist_doc_packages)
  install(FILES "${skiplist_package_dir}/copyright" "${skiplist_package_dir}/changelog"
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
          COMPONENT Debian${component} EXCLUDE_FROM_ALL)
endforeach()

# The runtime package's control files:
#   triggers  the loader's cache is rebuilt through libc's ldconfig trigger;
#   postinst, postrm
#             do nothing, standing in for the ones cpack would write, which
#             call ldconfig themselves (the trigger does that now);
#   symbols   each exported function with its version node and the release
#             that added it, taken from the version script, so that
#             dpkg-shlibdeps asks of a program's users only the release that
#             has every function the program calls.
file(WRITE "${skiplist_package_dir}/triggers" "activate-noawait ldconfig\n")
foreach(script postinst postrm)
  file(WRITE "${skiplist_package_dir}/${script}"
       "#!/bin/sh\nset -e\n# libc's ldconfig trigger rebuilds the loader's cache (see triggers).\nexit 0\n")
endforeach()
# What lintian is told to accept in the runtime package, each with its reason.
file(WRITE "${skiplist_package_dir}/lintian-overrides"
  "# cpack (3.25) writes a postinst and a postrm calling ldconfig unless the package\n"
  "# brings its own; these two stand in for them and do nothing, since the ldconfig\n"
  "# trigger (the control file triggers) is what rebuilds the loader's cache.\n"
  "${skiplist_runtime_package}: maintainer-script-empty [postinst]\n"
  "${skiplist_runtime_package}: maintainer-script-empty [postrm]\n")
install(FILES "${skiplist_package_dir}/lintian-overrides"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ${skiplist_runtime_package} COMPONENT DebianRuntime EXCLUDE_FROM_ALL)

file(STRINGS "${SKIPLIST_VERSION_SCRIPT}" skiplist_map_lines)
set(skiplist_symbols "libskiplist.so.${PROJECT_VERSION_MAJOR} ${skiplist_runtime_package} #MINVER#\n"
    "* Build-Depends-Package: ${skiplist_dev_package}\n")
string(JOIN "" skiplist_symbols ${skiplist_symbols})
set(node "")
foreach(line IN LISTS skiplist_map_lines)
  if(line MATCHES "^(SKIPLIST_[0-9.]+) {")
    set(node "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^SKIPLIST_" "" release "${node}")
    string(REGEX MATCHALL "\\." dots "${release}")
    list(LENGTH dots dots)
    foreach(i RANGE ${dots} 1)
      string(APPEND release ".0")
    endforeach()
    string(APPEND skiplist_symbols " ${node}@${node} ${release}\n")
  elseif(line MATCHES "^ +(skiplist_[a-z0-9_]+)" AND node)
    string(APPEND skiplist_symbols " ${CMAKE_MATCH_1}@${node} ${release}\n")
  elseif(line MATCHES "^}")
    set(node "")
  endif()
endforeach()
file(WRITE "${skiplist_package_dir}/symbols" "${skiplist_symbols}")

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The skiplist authors")
set(CPACK_PACKAGE_CONTACT "${SKIPLIST_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/package_generators.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/package_debian_docs.cmake")
set(CPACK_SKIPLIST_ALL_COMPONENTS Runtime Development License)

# The Debian packages need a shared library and dpkg (dpkg-shlibdeps lists
# what the library needs; dpkg-dev provides it).
find_program(SKIPLIST_DPKG_SHLIBDEPS NAMES dpkg-shlibdeps)
if(SKIPLIST_SHARED AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND SKIPLIST_DPKG_SHLIBDEPS)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_SKIPLIST_DEBIAN_COMPONENTS Runtime DebianRuntime Development DebianDevelopment)
foreach(component RUNTIME DEBIANRUNTIME)
  set(CPACK_COMPONENT_${component}_GROUP runtime)
endforeach()
foreach(component DEVELOPMENT DEBIANDEVELOPMENT)
  set(CPACK_COMPONENT_${component}_GROUP development)
endforeach()

# Each Debian description is the package's own synopsis line and the long
# description (cpack indents it and marks its blank line); the project's
# summary, CPack's default, is not put in front of it.
set(skiplist_long_description
    "skiplist keeps caller-owned values in order in a skip list, behind a flat C\n"
    "interface with a header-only C++17 layer: insertion, lookup, erasure, update\n"
    "in place, seeks and bidirectional iterators, with comparator calls and level\n"
    "draws that are part of its documented contract.\n"
    "\n"
    "Since 1.2 a list may be ranked, giving the position of an element and the\n"
    "element at a position in O(log n), or read by any number of threads without\n"
    "locks beside one writer. Batch calls look up or seek many keys at once,\n"
    "overlapping their waits for memory on large lists. One call erases a range,\n"
    "between two keys or two positions, in O(log n + k), and one inserts sorted\n"
    "input, each search starting from the previous insertion (one comparison per\n"
    "element when appending). Every block of a list may come from allocator\n"
    "hooks, or from an arena that is freed whole.\n"
    "\n"
    "Since 1.3 any number of threads may insert, erase and update at once, each\n"
    "change locking only the nodes next to it, beside lock-free readers that\n"
    "walk both ways, and skiplist_defer frees an erased value once no reader or\n"
    "writer can still read it.")
string(JOIN "" skiplist_long_description ${skiplist_long_description})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${skiplist_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${skiplist_package_dir}/triggers"
    "${skiplist_package_dir}/postinst" "${skiplist_package_dir}/postrm"
    "${skiplist_package_dir}/symbols")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "ordered set of values in a skip list (shared library)\n${skiplist_long_description}\n\nThis package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${skiplist_dev_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${skiplist_runtime_package} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "ordered set of values in a skip list (development files)\n${skiplist_long_description}\n\nThis package holds the headers, the CMake package, skiplist.pc and the\nreference pages.")

include(CPack)
