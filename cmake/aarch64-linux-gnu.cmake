# SPDX-License-Identifier: GPL-3.0-or-later
# A cross build for 64-bit ARM Linux with Debian's packages: the cross compilers from
# crossbuild-essential-arm64 and the libraries' arm64 multiarch -dev packages (after
# `dpkg --add-architecture arm64`), which live beside the build machine's own in
# /usr/lib/aarch64-linux-gnu. Programs built here (the tests, the Turtle generator) run under
# qemu-user. tools/cross-aarch64.sh installs all of it, builds and tests.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORLANE_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${VORLANE_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORLANE_TRIPLET}-g++)

# Libraries and headers from the arm64 packages only; the build machine's programs (cmake's
# helpers, sox, python) still come from its own PATH.
set(CMAKE_LIBRARY_ARCHITECTURE ${VORLANE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${VORLANE_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config that reads the arm64 multiarch folders (Debian's pkgconf for the triplet) and never
# the build machine's.
set(PKG_CONFIG_EXECUTABLE ${VORLANE_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for aarch64")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VORLANE_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

# The arm64 loader and libraries are installed in the build machine's own root
# (/lib/ld-linux-aarch64.so.1, /usr/lib/aarch64-linux-gnu), so the emulator's sysroot is /.
find_program(VORLANE_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(VORLANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLANE_QEMU} -L /)
endif()
