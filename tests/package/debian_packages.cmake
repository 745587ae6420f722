# SPDX-License-Identifier: MIT
#
# The packages as a Debian user gets them: configures a Release build for
# /usr with Debian's build flags (dpkg-buildflags), makes the packages with
# cpack as the README says, and checks
#   1. the files of each Debian package: libskiplist1 holds the library and
#      its soname link and nothing a build needs, libskiplist-dev everything
#      a build needs (a page for every exported function among it) and no
#      library file;
#   2. their control data: libskiplist1 depends on what dpkg-shlibdeps says
#      the library needs and carries shlibs, symbols and the ldconfig
#      trigger; libskiplist-dev depends on exactly this libskiplist1; and,
#      through the symbols file, dpkg-shlibdeps makes a program that calls
#      only 1.0 functions depend on libskiplist1 (>= 1.0.0) and one that
#      seeks on (>= 1.1.0);
#   3. lintian's verdict, with no error and no warning;
#   4. the consumers, built against the two packages unpacked into a scratch
#      root (find_package and pkg-config) and run against its library;
#   5. the archive: the installation and the licence, no sources.
#   cmake -DSOURCE_DIR=<source> -DWORK_DIR=<scratch dir> -DC_COMPILER=<cc>
#         -DCXX_COMPILER=<c++> -DGENERATOR=<generator> -DLINTIAN=<lintian>
#         -DEXPORTED=<exported_symbols.txt> -P debian_packages.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER GENERATOR LINTIAN EXPORTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian_packages: ${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

set(failures "")
macro(fail text)
  string(APPEND failures "\n${text}")
endmacro()

file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")

# Debian's flags, as a package build would have them.
foreach(flag CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  run(dpkg-buildflags --get ${flag})
  string(STRIP "${last_output}" ${flag})
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${CFLAGS} ${CPPFLAGS}" "-DCMAKE_CXX_FLAGS=${CXXFLAGS} ${CPPFLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${LDFLAGS}"
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
    -DSKIPLIST_BUILD_TESTS=OFF -DSKIPLIST_BUILD_EXAMPLES=OFF)
run(${CMAKE_COMMAND} --build ${build})
run(cpack WORKING_DIRECTORY ${build})

file(STRINGS "${build}/CMakeCache.txt" libdir REGEX "^CMAKE_INSTALL_LIBDIR:")
string(REGEX REPLACE "^[^=]*=" "" libdir "${libdir}")
file(STRINGS "${build}/CMakeCache.txt" version REGEX "^CMAKE_PROJECT_VERSION:")
string(REGEX REPLACE "^[^=]*=" "" version "${version}")
run(dpkg --print-architecture)
string(STRIP "${last_output}" arch)
string(REGEX MATCH "^[0-9]+" major "${version}")
set(runtime "libskiplist${major}")
set(runtime_deb "${build}/${runtime}_${version}_${arch}.deb")
set(dev_deb "${build}/libskiplist-dev_${version}_${arch}.deb")
set(archive "${build}/skiplist-${version}-Linux.tar.gz")
foreach(file "${runtime_deb}" "${dev_deb}" "${archive}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "cpack made no ${file}")
  endif()
endforeach()

# The files of a package, one "path" or "path -> target" a line, without
# the directories.
function(deb_files deb out)
  run(dpkg-deb -c "${deb}")
  string(REGEX REPLACE "\n$" "" listing "${last_output}")
  string(REPLACE "\n" ";" listing "${listing}")
  set(files "")
  foreach(line IN LISTS listing)
    if(line MATCHES "^[^d][^ ]* +[^ ]+ +[0-9]+ [0-9-]+ [0-9:]+ \\./(.*)$")
      list(APPEND files "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# 1. The files.
set(l usr/${libdir})
deb_files("${runtime_deb}" runtime_files)
set(expected "${l}/libskiplist.so.${major} -> libskiplist.so.${version}"
    "${l}/libskiplist.so.${version}" "usr/share/doc/${runtime}/changelog.gz"
    "usr/share/doc/${runtime}/copyright" "usr/share/lintian/overrides/${runtime}")
list(SORT expected)
if(NOT runtime_files STREQUAL expected)
  string(REPLACE ";" "\n  " got "${runtime_files}")
  string(REPLACE ";" "\n  " want "${expected}")
  fail("${runtime} holds\n  ${got}\nnot\n  ${want}")
endif()

deb_files("${dev_deb}" dev_files)
set(required usr/include/skiplist.h usr/include/skiplist.hpp
    usr/include/skiplist/compare.hpp usr/include/skiplist/errors.hpp usr/include/skiplist/list.hpp
    usr/include/skiplist/ranked_list.hpp usr/include/skiplist/readers.hpp
    "${l}/libskiplist.so -> libskiplist.so.${major}" ${l}/pkgconfig/skiplist.pc
    ${l}/cmake/skiplist/skiplistConfig.cmake ${l}/cmake/skiplist/skiplistConfigVersion.cmake
    ${l}/cmake/skiplist/skiplistTargets.cmake usr/share/man/man3/skiplist.3.gz
    usr/share/doc/libskiplist-dev/copyright usr/share/doc/libskiplist-dev/changelog.gz)
file(STRINGS "${EXPORTED}" exported REGEX "^skiplist_")
foreach(symbol IN LISTS exported)
  string(REGEX REPLACE "@.*" "" name "${symbol}")
  list(FIND dev_files "usr/share/man/man3/${name}.3.gz" at)
  if(at EQUAL -1 AND NOT "${dev_files}" MATCHES "usr/share/man/man3/${name}\\.3\\.gz -> [a-z_]+\\.3\\.gz")
    fail("libskiplist-dev has no page for ${name}")
  endif()
endforeach()
foreach(file IN LISTS required)
  if(NOT file IN_LIST dev_files)
    fail("libskiplist-dev lacks ${file}")
  endif()
endforeach()
foreach(file IN LISTS dev_files)
  if(file MATCHES "^[^ ]*libskiplist\\.so\\.|\\.3$|\\.3 ->")
    fail("libskiplist-dev holds ${file}, which belongs to ${runtime} or should be compressed")
  endif()
endforeach()

# 2. The control data.  dpkg-shlibdeps is asked directly, on the library as
#    packaged, what a package holding it must depend on.
set(root "${WORK_DIR}/root")
run(dpkg-deb -x "${runtime_deb}" "${root}")
run(dpkg-deb -x "${dev_deb}" "${root}")
set(shlibdeps_dir "${WORK_DIR}/shlibdeps")
file(MAKE_DIRECTORY "${shlibdeps_dir}/debian")
file(WRITE "${shlibdeps_dir}/debian/control" "Source: skiplist\n\nPackage: ${runtime}\nArchitecture: any\n")
run(dpkg-shlibdeps -O "${root}/${l}/libskiplist.so.${version}" WORKING_DIRECTORY "${shlibdeps_dir}")
string(REGEX MATCH "shlibs:Depends=([^\n]*)" _ "${last_output}")
set(shlibs_depends "${CMAKE_MATCH_1}")
run(dpkg-deb -f "${runtime_deb}" Depends)
string(STRIP "${last_output}" runtime_depends)
if(NOT runtime_depends STREQUAL shlibs_depends OR NOT runtime_depends MATCHES "libc6")
  fail("${runtime} depends on \"${runtime_depends}\"; dpkg-shlibdeps says \"${shlibs_depends}\"")
endif()
run(dpkg-deb -f "${dev_deb}" Depends)
string(STRIP "${last_output}" dev_depends)
if(NOT dev_depends STREQUAL "${runtime} (= ${version})")
  fail("libskiplist-dev depends on \"${dev_depends}\", not \"${runtime} (= ${version})\"")
endif()
set(control "${WORK_DIR}/control")
run(dpkg-deb -e "${runtime_deb}" "${control}")
foreach(part shlibs triggers symbols)
  set(${part} "")
  if(EXISTS "${control}/${part}")
    file(READ "${control}/${part}" ${part})
  endif()
endforeach()
if(NOT shlibs STREQUAL "libskiplist ${major} ${runtime} (>= ${version})\n")
  fail("${runtime}'s shlibs reads \"${shlibs}\"")
endif()
if(NOT triggers MATCHES "^activate-noawait ldconfig\n")
  fail("${runtime} does not trigger ldconfig: \"${triggers}\"")
endif()
foreach(symbol IN LISTS exported)
  string(REPLACE "@@" "@" symbol "${symbol}")
  if(NOT symbols MATCHES "\n ${symbol} [0-9.]+\n")
    fail("${runtime}'s symbols file lacks ${symbol}")
  endif()
endforeach()

# The symbols file at work: dpkg-shlibdeps finds the library and its symbols
# in the package's tree under debian/, as in a package build.
set(tree "${shlibdeps_dir}/debian/${runtime}")
run(dpkg-deb -x "${runtime_deb}" "${tree}")
run(dpkg-deb -e "${runtime_deb}" "${tree}/DEBIAN")
foreach(program_release consumer/consumer.c=1.0.0 seek_user.c=1.1.0)
  string(REGEX MATCH "^([^=]*)=(.*)$" _ "${program_release}")
  set(program_source "${CMAKE_MATCH_1}")
  set(release "${CMAKE_MATCH_2}")
  get_filename_component(program "${program_source}" NAME_WE)
  run(${C_COMPILER} -std=c11 -I${root}/usr/include ${SOURCE_DIR}/tests/package/${program_source}
      ${tree}/${l}/libskiplist.so.${major} -o ${shlibdeps_dir}/${program})
  run(dpkg-shlibdeps -O ${program} WORKING_DIRECTORY "${shlibdeps_dir}")
  if(NOT last_output MATCHES "${runtime} \\(>= ${release}\\)")
    fail("dpkg-shlibdeps makes ${program} depend on \"${last_output}\", not ${runtime} (>= ${release})")
  else()
    message(STATUS "${program}: ${runtime} (>= ${release})")
  endif()
endforeach()

# 3. lintian.
execute_process(COMMAND "${LINTIAN}" --fail-on error,warning "${runtime_deb}" "${dev_deb}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("lintian finds errors or warnings (${rc}):\n${out}${err}")
endif()

# 4. The consumers against the unpacked root, found there and bound there.
set(consumer "${WORK_DIR}/consumer")
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${consumer} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${root}/usr)
file(STRINGS "${consumer}/CMakeCache.txt" found REGEX "^skiplist_DIR:")
if(NOT found STREQUAL "skiplist_DIR:PATH=${root}/${l}/cmake/skiplist")
  fail("the consumer found ${found}, not the package's")
endif()
run(${CMAKE_COMMAND} --build ${consumer})
foreach(program consumer consumer_cpp)
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/${l} LD_TRACE_LOADED_OBJECTS=1
      ${consumer}/${program})
  if(NOT last_output MATCHES "libskiplist\\.so\\.${major} => ${root}/${l}/libskiplist\\.so\\.${major} ")
    fail("${program} does not bind the package's library:\n${last_output}")
  endif()
  run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/${l} ${consumer}/${program})
  string(STRIP "${last_output}" said)
  message(STATUS "find_package, ${program}: ${said}")
endforeach()

# pkg-config sees the root as the system root: skiplist.pc names /usr.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} "${root}/${l}/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
set(ENV{PKG_CONFIG_LIBDIR} "${root}/${l}/pkgconfig")
run(${PKG_CONFIG} --cflags --libs skiplist)
separate_arguments(pc_flags UNIX_COMMAND "${last_output}")
run(${C_COMPILER} -std=c11 ${SOURCE_DIR}/tests/package/consumer/consumer.c ${pc_flags}
    -o ${WORK_DIR}/pc_consumer)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${root}/${l} ${WORK_DIR}/pc_consumer)
string(STRIP "${last_output}" said)
message(STATUS "pkg-config, consumer: ${said}")

# 5. The archive.
run(${CMAKE_COMMAND} -E tar tzf "${archive}")
set(top "skiplist-${version}-Linux")
foreach(file include/skiplist.h include/skiplist.hpp ${libdir}/libskiplist.so.${version}
        include/skiplist/compare.hpp include/skiplist/errors.hpp include/skiplist/list.hpp
        include/skiplist/ranked_list.hpp include/skiplist/readers.hpp
        ${libdir}/pkgconfig/skiplist.pc share/doc/skiplist/LICENSE share/man/man3/skiplist.3)
  if(NOT last_output MATCHES "(^|\n)${top}/${file}\n")
    fail("the archive lacks ${file}")
  endif()
endforeach()
if(last_output MATCHES "\\.(c|cpp)\n|CMakeLists\\.txt|/lib/[^\n]*\\.h\n|lintian|copyright")
  fail("the archive holds sources or Debian files:\n${last_output}")
endif()

if(failures)
  message(FATAL_ERROR "the packages are wrong:${failures}")
endif()
message(STATUS "${runtime} depends on ${runtime_depends}; libskiplist-dev on ${dev_depends}")
