# Install rules (the programs, their manual pages, licence and changelog) and the Debian package.
include(GNUInstallDirs)

# The programs and their manual pages; each page is filled in with the
# version (@PROJECT_VERSION@) when configuring.
set(ringstar_programs ringstar ringstar-decode)
set(ringstar_man_pages ringstar.1 ringstar-decode.1)

# The manual pages and the changelog go out compressed, as Debian installs
# them: gzip -9n gives the best compression and no name or time stamp in
# the header, so the same text always makes the same bytes.
find_program(RINGSTAR_GZIP gzip REQUIRED)
set(ringstar_gz_files)
foreach(doc ${ringstar_man_pages} changelog)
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

# Everything installs as one named component, so that the package build and
# the tests install it with a manifest of their own: install_manifest.txt
# keeps listing what `cmake --install` put in place, for uninstalling.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME ringstar)
# A stripped install (`cmake --install --strip`, and cpack's, with
# CPACK_STRIP_FILES below) also drops the .comment section, the compiler
# versions that strip keeps.
foreach(program ${ringstar_programs})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endforeach()
foreach(page ${ringstar_man_pages})
  install(FILES ${PROJECT_BINARY_DIR}/doc/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter that turns any bytes into a C program printing them")
set(CPACK_PACKAGE_DESCRIPTION
    "ringstar reads bytes on standard input and writes the source of a C program\n"
    "that prints exactly those bytes back. The program keeps no copy of the\n"
    "message: it walks a ring of 512 pointers and prints the distances walked.\n"
    "Its text is laid out as a picture with star-shaped holes.\n"
    "ringstar-decode reads such a program back and prints its message.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ringstar;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RINGSTAR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the built binary where dpkg-shlibdeps is
# installed; otherwise the C and C++ runtimes are named by hand.
find_program(RINGSTAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RINGSTAR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# What the emitted program is for: a C compiler to build it with.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tcc | c-compiler")

include(CPack)
