# SPDX-License-Identifier: MIT
#
# Install rules for the reference pages, included by cmake/install.cmake.
# Every page here goes to man3; every other function a page names in its NAME
# section is installed as a link to that page, so that `man skiplist_destroy`
# opens skiplist_create(3).  The links are made from the pages themselves, so
# a name added to a NAME section, or a new page, needs no edit here.  The
# source tree holds the same links, committed, so that `man -l man/NAME.3`
# works there too; they are not read here (tests/package/check_man_pages.cmake
# holds them to the pages).
file(GLOB skiplist_man_entries CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.3")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${skiplist_man_entries})
set(skiplist_man_pages "")
foreach(entry IN LISTS skiplist_man_entries)
  if(NOT IS_SYMLINK "${entry}")
    list(APPEND skiplist_man_pages "${entry}")
  endif()
endforeach()

set(skiplist_man_link_dir "${PROJECT_BINARY_DIR}/man3-links")
file(REMOVE_RECURSE "${skiplist_man_link_dir}")
file(MAKE_DIRECTORY "${skiplist_man_link_dir}")
set(skiplist_man_links "")
foreach(page IN LISTS skiplist_man_pages)
  get_filename_component(page_file "${page}" NAME)
  string(REGEX REPLACE "\\.3$" "" page_name "${page_file}")
  file(STRINGS "${page}" page_lines)
  set(in_name OFF)
  foreach(line IN LISTS page_lines)
    if(line MATCHES "^\\.Sh ")
      set(in_name OFF)
      if(line STREQUAL ".Sh NAME")
        set(in_name ON)
      endif()
    elseif(in_name AND line MATCHES "^\\.Nm ([A-Za-z0-9_]+)")
      set(name "${CMAKE_MATCH_1}")
      if(NOT name STREQUAL page_name)
        set(link "${skiplist_man_link_dir}/${name}.3")
        # A relative symbolic link where the file system has them, else a
        # roff include, which man readers resolve from the man3 directory.
        file(CREATE_LINK "${page_file}" "${link}" RESULT link_result SYMBOLIC)
        if(NOT link_result EQUAL 0)
          file(WRITE "${link}" ".so man3/${page_file}\n")
        endif()
        list(APPEND skiplist_man_links "${link}")
      endif()
    endif()
  endforeach()
endforeach()

install(FILES ${skiplist_man_pages} ${skiplist_man_links}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
