# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu), against Debian's arm64 multiarch libraries
# (dpkg --add-architecture arm64; libgtest-dev:arm64, libmpfr-dev:arm64 ...),
# which live in /usr/lib/aarch64-linux-gnu and /usr/include/aarch64-linux-gnu.
# The programs and the tests run under qemu-user (package qemu-user-static).
#
# The x87 is not there, so the working format is the software one, which
# the project picks by itself from CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 packages are installed into the host's own tree (multiarch), so
# the root to search is / itself, beside the cross compiler's own tree. What
# keeps the host's x86-64 libraries out is the library architecture above:
# find_library and find_package look in lib/aarch64-linux-gnu, never in
# lib/x86_64-linux-gnu. Programs (bash, groff, ...) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator for the built programs: ctest runs the tests through it, and
# gtest_discover_tests lists them through it at build time. qemu's static
# build (package qemu-user-static): the dynamic one is an x86-64 program
# that the host's loader starts, and that loader takes LD_PRELOAD (which
# the tools' tests set for the program they start) as its own and complains
# of an aarch64 library on standard error. No -L sysroot: the loader and C
# library of the multiarch package libc6:arm64 are at
# /lib/ld-linux-aarch64.so.1 and /lib/aarch64-linux-gnu, where the programs
# look for them. "-L /usr/aarch64-linux-gnu" would start the cross tree's
# loader (another glibc build), which then finds the multiarch libc.so.6
# through qemu's fallback to the host's tree: a mismatched pair, whose
# programs hang in fork(). Programs that the tests start themselves
# (fork and exec of magstation, magstation-table ...) need the kernel to run
# aarch64 executables through qemu: binfmt_misc, with qemu-user-static's
# entry registered (.ci/aarch64.sh sees to it).
find_program(MAGSTATION_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(MAGSTATION_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MAGSTATION_QEMU_AARCH64})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
endif()
