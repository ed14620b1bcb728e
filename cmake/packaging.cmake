# Install rules (the program and its manual page) and the Debian package.
include(GNUInstallDirs)

install(TARGETS ringstar RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/ringstar.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(RINGSTAR_MAINTAINER "ringstar maintainers <ringstar@localhost>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME ringstar)
set(CPACK_PACKAGE_VENDOR "ringstar")
set(CPACK_PACKAGE_CONTACT "${RINGSTAR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "filter that turns any bytes into a C program printing them")
set(CPACK_PACKAGE_DESCRIPTION
    "ringstar reads bytes on standard input and writes the source of a C program\n"
    "that prints exactly those bytes back. The program keeps no copy of the\n"
    "message: it walks a ring of 512 pointers and prints the distances walked.\n"
    "Its text is laid out as a picture with star-shaped holes.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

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
