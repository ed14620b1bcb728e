# The install directories: GNUInstallDirs, with the libraries in lib/<triplet> on multiarch systems under any prefix.
#
# Debian and its kin look for libraries, pkg-config files and CMake packages
# in lib/<triplet> (lib/x86_64-linux-gnu) under /usr and /usr/local alike,
# and lintian holds a -dev package to it; GNUInstallDirs alone chooses it
# for the prefix /usr only. -DCMAKE_INSTALL_LIBDIR=DIR chooses another.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
