# SPDX-License-Identifier: MIT
#
# Read by cpack once per generator (CPACK_PROJECT_CONFIG_FILE): the Debian
# packages install under /usr and hold the Runtime and Development components
# with their Debian documents; the archive holds the plain installation, the
# licence included.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # Each package's description starts with its own synopsis; cpack would put
  # the project's summary in front of it.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_COMPONENTS_ALL ${CPACK_SKIPLIST_DEBIAN_COMPONENTS})
else()
  set(CPACK_COMPONENTS_ALL ${CPACK_SKIPLIST_ALL_COMPONENTS})
endif()
