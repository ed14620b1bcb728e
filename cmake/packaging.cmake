# Install rules (the programs, the library for C users, manual pages, licence and changelog) and the Debian packages.
include(GNUInstallDirs)  # set up by the top CMakeLists.txt through cmake/install-dirs.cmake
include(CMakePackageConfigHelpers)

# Three components, each one Debian package, split as Debian splits a
# library: the programs, the shared library alone, and what building
# against the library takes. Every install rule names its component;
# `cmake --install` without --component installs all three.
set(ringstar_components ringstar libringstar1 libringstar-dev)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME ringstar)

# The programs and their manual pages; each page is filled in with the
# version (@PROJECT_VERSION@) when configuring.
set(ringstar_installed_programs ringstar ringstar-decode)
set(ringstar_man_pages ringstar.1 ringstar-decode.1)

# The functions of the C API, as the header declares them: each gets a
# link to ringstar(3) under its own name, and the package test holds the
# shared library's exports and the Debian symbols file to this list.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/ringstar.h api_lines REGEX "^RINGSTAR_API ")
set(ringstar_functions)
foreach(line ${api_lines})
  if(line MATCHES "(ringstar_[a-z_]+)\\(")
    list(APPEND ringstar_functions ${CMAKE_MATCH_1})
  endif()
endforeach()

# The manual pages and the changelog go out compressed, as Debian installs
# them: gzip -9n gives the best compression and no name or time stamp in
# the header, so the same text always makes the same bytes.
find_program(RINGSTAR_GZIP gzip REQUIRED)
set(ringstar_gz_files)
foreach(doc ${ringstar_man_pages} ringstar.3 changelog)
  if(doc STREQUAL "changelog")
    configure_file(${PROJECT_SOURCE_DIR}/doc/${doc} ${PROJECT_BINARY_DIR}/doc/${doc} COPYONLY)
  else()
    configure_file(${PROJECT_SOURCE_DIR}/doc/${doc} ${PROJECT_BINARY_DIR}/doc/${doc} @ONLY)
  endif()
  set(gz ${PROJECT_BINARY_DIR}/doc/${doc}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${RINGSTAR_GZIP} -9nkf ${PROJECT_BINARY_DIR}/doc/${doc}
    DEPENDS ${PROJECT_BINARY_DIR}/doc/${doc}
    COMMENT "Compressing doc/${doc}"
    VERBATIM)
  list(APPEND ringstar_gz_files ${gz})
endforeach()
add_custom_target(ringstar_docs ALL DEPENDS ${ringstar_gz_files})

# Every function's page is a symbolic link to ringstar.3.gz, as Debian
# prefers to .so pages; the links are made once, when configuring.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc/man3)
set(ringstar_man3_links)
foreach(fn ${ringstar_functions})
  file(CREATE_LINK ringstar.3.gz ${PROJECT_BINARY_DIR}/doc/man3/${fn}.3.gz SYMBOLIC)
  list(APPEND ringstar_man3_links ${PROJECT_BINARY_DIR}/doc/man3/${fn}.3.gz)
endforeach()

# The programs. A stripped install (`cmake --install --strip`, and
# cpack's, with CPACK_STRIP_FILES below) also drops the .comment section,
# the compiler versions that strip keeps.
foreach(program ${ringstar_installed_programs})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ringstar)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT ringstar)
endforeach()
foreach(page ${ringstar_man_pages})
  install(FILES ${PROJECT_BINARY_DIR}/doc/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ringstar)
endforeach()

# The libraries, exported to the CMake package as ringstar::ringstar (the
# shared one) and ringstar::ringstar_static. The runtime package gets
# libringstar.so.N and its versioned file, the -dev package the
# libringstar.so link that -lringstar finds.
set_target_properties(ringstar_shared PROPERTIES EXPORT_NAME ringstar)
set_target_properties(ringstar_core PROPERTIES EXPORT_NAME ringstar_static)
install(TARGETS ringstar_shared EXPORT ringstarTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libringstar1 NAMELINK_COMPONENT libringstar-dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ringstar_core EXPORT ringstarTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libringstar-dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# A stripped install takes the .comment section out of the libraries too,
# and strips the static one of its debugging sections only, as Debian does,
# so that it still links.
set(ringstar_libdir "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"${ringstar_libdir}/$<TARGET_FILE_NAME:ringstar_shared>\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT libringstar1)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
      \"${ringstar_libdir}/$<TARGET_FILE_NAME:ringstar_core>\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT libringstar-dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/ringstar.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libringstar-dev)

# The C++ runtime the library was built against (libstdc++ from g++ and
# Debian's clang++): a static link with a C compiler has to name it.
set(ringstar_cxx_runtime stdc++)
foreach(lib ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(lib MATCHES "^(stdc\\+\\+|c\\+\\+)$")
    set(ringstar_cxx_runtime ${lib})
    break()
  endif()
endforeach()

# The CMake package, relocatable: the exported targets find their files
# relative to the package's own directory.
set(ringstar_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ringstar)
install(EXPORT ringstarTargets NAMESPACE ringstar:: DESTINATION ${ringstar_cmake_dir} COMPONENT libringstar-dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ringstarConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ringstarConfig.cmake INSTALL_DESTINATION ${ringstar_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ringstarConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ringstarConfig.cmake ${PROJECT_BINARY_DIR}/ringstarConfigVersion.cmake
  DESTINATION ${ringstar_cmake_dir} COMPONENT libringstar-dev)

# The pkg-config file, relocatable too: its prefix is the directory two
# or three levels above the file (${pcfiledir}), whichever prefix the
# install was given. A static link also needs what the library itself
# links: the C++ runtime, libm and the thread library (in the C library
# from glibc 2.34 on, where -pthread costs nothing).
file(RELATIVE_PATH ringstar_pc_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ringstar_pc_prefix "\${pcfiledir}/${ringstar_pc_prefix}")
set(ringstar_pc_threads "${CMAKE_THREAD_LIBS_INIT}")
if(NOT ringstar_pc_threads)
  set(ringstar_pc_threads -pthread)
endif()
set(ringstar_pc_private "-l${ringstar_cxx_runtime} -lm ${ringstar_pc_threads}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ringstar.pc.in ${PROJECT_BINARY_DIR}/ringstar.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ringstar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libringstar-dev)

install(FILES ${PROJECT_BINARY_DIR}/doc/ringstar.3.gz ${ringstar_man3_links}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT libringstar-dev)
install(FILES ${PROJECT_SOURCE_DIR}/examples/roundtrip.c
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libringstar-dev/examples COMPONENT libringstar-dev)

# Each package has its licence and changelog in a directory of its own
# name, as Debian requires.
foreach(component ${ringstar_components})
  install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
endforeach()

# The project has no mailing list; example.org stands in until whoever
# ships the package names themselves here.
set(RINGSTAR_MAINTAINER "The ringstar developers <ringstar@example.org>"
    CACHE STRING "Maintainer named in the Debian package")
# Build trees configured earlier cached a localhost address, which lintian
# rejects as a mail host.
if(RINGSTAR_MAINTAINER STREQUAL "ringstar maintainers <ringstar@localhost>")
  set(RINGSTAR_MAINTAINER "The ringstar developers <ringstar@example.org>"
      CACHE STRING "Maintainer named in the Debian package" FORCE)
endif()

set(CPACK_PACKAGE_NAME ringstar)
set(CPACK_PACKAGE_VENDOR "ringstar")
set(CPACK_PACKAGE_CONTACT "${RINGSTAR_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ringstar_components})
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RINGSTAR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE ringstar)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(ringstar_deb_version "${PROJECT_VERSION}")

# Each package's summary is the first line of its description (with no
# CPACK_PACKAGE_DESCRIPTION_SUMMARY, cpack puts none in front).
set(CPACK_DEBIAN_RINGSTAR_PACKAGE_NAME ringstar)
set(CPACK_DEBIAN_RINGSTAR_PACKAGE_SECTION devel)
string(CONCAT CPACK_DEBIAN_RINGSTAR_DESCRIPTION
    "filter that turns any bytes into a C program printing them\n"
    "ringstar reads bytes on standard input and writes the source of a C program\n"
    "that prints exactly those bytes back. The program keeps no copy of the\n"
    "message: it walks a ring of 512 pointers and prints the distances walked.\n"
    "Its text is laid out as a picture with star-shaped holes.\n"
    "ringstar-decode reads such a program back and prints its message.")
# What the emitted program is for: a C compiler to build it with.
set(CPACK_DEBIAN_RINGSTAR_PACKAGE_RECOMMENDS "tcc | c-compiler")

set(CPACK_DEBIAN_LIBRINGSTAR1_PACKAGE_NAME libringstar1)
set(CPACK_DEBIAN_LIBRINGSTAR1_PACKAGE_SECTION libs)
string(CONCAT CPACK_DEBIAN_LIBRINGSTAR1_DESCRIPTION
    "library that turns bytes into a C program printing them\n"
    "libringstar turns a message into the source of a C program that prints\n"
    "it, laid out as a picture with star-shaped holes, and reads such a\n"
    "program back into its message. Writers and readers are fed in pieces\n"
    "and hand their output to a callback, in bounded memory.\n"
    "This package holds the shared library.")

set(CPACK_DEBIAN_LIBRINGSTAR-DEV_PACKAGE_NAME libringstar-dev)
set(CPACK_DEBIAN_LIBRINGSTAR-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRINGSTAR-DEV_PACKAGE_DEPENDS "libringstar1 (= ${ringstar_deb_version})")
string(CONCAT CPACK_DEBIAN_LIBRINGSTAR-DEV_DESCRIPTION
    "library that turns bytes into a C program printing them - development files\n"
    "libringstar turns a message into the source of a C program that prints\n"
    "it, laid out as a picture with star-shaped holes, and reads such a\n"
    "program back into its message.\n"
    "This package holds the header, the static library, the pkg-config file,\n"
    "the CMake package and the manual page ringstar(3).")

# The programs' library dependencies come from dpkg-shlibdeps (package
# dpkg-dev) where it is installed; otherwise the C and C++ runtimes are
# named by hand.
find_program(RINGSTAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(ringstar_runtime_depends "libc6, libstdc++6, libgcc-s1")
if(RINGSTAR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_RINGSTAR_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_RINGSTAR_PACKAGE_DEPENDS "${ringstar_runtime_depends}")
endif()
# The runtime package carries its shlibs, symbols and ldconfig trigger as
# control files of its own. cpack's generated shlibs and dependencies would
# come with postinst and postrm scripts calling ldconfig, which the trigger
# replaces and lintian rejects; so cpack generates neither for it, and
# its dependencies come from dpkg-shlibdeps run on the built library when
# the package is made (cmake/cpack-options.cmake.in).
set(CPACK_DEBIAN_LIBRINGSTAR1_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBRINGSTAR-DEV_PACKAGE_SHLIBDEPS OFF)
set(ringstar_deb_control ${PROJECT_BINARY_DIR}/deb/libringstar1)
file(MAKE_DIRECTORY ${ringstar_deb_control})
configure_file(${PROJECT_SOURCE_DIR}/cmake/libringstar1.symbols ${ringstar_deb_control}/symbols @ONLY)
file(WRITE ${ringstar_deb_control}/shlibs
     "libringstar ${PROJECT_VERSION_MAJOR} libringstar1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${ringstar_deb_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRINGSTAR1_PACKAGE_CONTROL_EXTRA
    ${ringstar_deb_control}/shlibs ${ringstar_deb_control}/symbols ${ringstar_deb_control}/triggers)
set(CPACK_DEBIAN_LIBRINGSTAR1_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/deb/shared-library CONTENT "$<TARGET_FILE:ringstar_shared>")
set(ringstar_program_files)
foreach(program ${ringstar_installed_programs})
  list(APPEND ringstar_program_files "$<TARGET_FILE:${program}>")
endforeach()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/deb/programs CONTENT "${ringstar_program_files}")
set(ringstar_cpack_options ${PROJECT_BINARY_DIR}/deb/cpack-options.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake.in ${ringstar_cpack_options} @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${ringstar_cpack_options})

include(CPack)
