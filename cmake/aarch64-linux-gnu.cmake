# Cross build for the tablets (reMarkable Paper Pro and Paper Pro Move, 64-bit ARM) with Debian's
# cross toolchain (g++-aarch64-linux-gnu). Libraries and headers come from Debian's arm64
# packages unpacked into a folder of their own (scripts/tablet-sysroot): ALMARA_TABLET_SYSROOT,
# by default build-tablet/sysroot of this checkout. They are never installed on this machine.
# The cross toolchain's own C library is linked against; the package carries the sysroot's (the
# same glibc release, with Debian's security fixes). Programs the build runs itself (hb-subset,
# python3) stay this machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_STRIP aarch64-linux-gnu-strip CACHE FILEPATH "")

if(DEFINED ENV{ALMARA_TABLET_SYSROOT})
  set(almara_sysroot "$ENV{ALMARA_TABLET_SYSROOT}")
else()
  set(almara_sysroot "${CMAKE_CURRENT_LIST_DIR}/../build-tablet/sysroot")
endif()
get_filename_component(almara_sysroot "${almara_sysroot}" ABSOLUTE)

# Tests built for the tablet run under user-mode emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# Find arm64 libraries and headers only, in the sysroot; find programs on this machine.
set(CMAKE_FIND_ROOT_PATH "${almara_sysroot}" /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Headers of the multiarch folder (opensslconf.h, ...), and the sysroot's libraries that the
# linked ones need in turn. Standard settings, not flags, so a build's own CMAKE_*_FLAGS
# (build-tablet's, curl's) do not replace them.
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES "${almara_sysroot}/usr/include/aarch64-linux-gnu")
  set(CMAKE_${lang}_STANDARD_LIBRARIES
    "-Wl,-rpath-link,${almara_sysroot}/usr/lib/aarch64-linux-gnu:${almara_sysroot}/lib/aarch64-linux-gnu")
endforeach()

# pkg-config must read the sysroot's arm64 .pc files, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR}
  "${almara_sysroot}/usr/lib/aarch64-linux-gnu/pkgconfig:${almara_sysroot}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${almara_sysroot}")
