# Cross build for arm64 (aarch64) Linux with Debian's crossbuild-essential-arm64,
# against the sysroot scripts/arm64-sysroot.sh makes (ARM64_SYSROOT, default
# build/arm64-sysroot of this source tree). The test programs run under
# qemu-user, so that test discovery and ctest work as in a native tree.
#
#   cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

if(NOT ARM64_SYSROOT)
  if(DEFINED ENV{ARM64_SYSROOT})
    set(ARM64_SYSROOT "$ENV{ARM64_SYSROOT}")
  else()
    get_filename_component(ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/arm64-sysroot" ABSOLUTE)
  endif()
endif()
# try_compile projects read the toolchain file again: hand them the sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARM64_SYSROOT)
set(CMAKE_SYSROOT "${ARM64_SYSROOT}")

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries, headers and CMake packages from the sysroot only; programs
# (moc, pkg-config, ...) from the host.
set(CMAKE_FIND_ROOT_PATH "${ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Qt's code generators (moc, uic, rcc) of the host's Qt, the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# The Python binding's tests load the arm64 library: into the arm64 Python of
# the sysroot (run through binfmt_misc and qemu).
set(QRP_PYTHON "${ARM64_SYSROOT}/usr/bin/python3.11" CACHE FILEPATH "Python interpreter for the binding's tests")

# The arm64 programs (test discovery, tests, generators run at build time)
# run under qemu-user, loading their libraries from the sysroot.
find_program(QRP_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QRP_QEMU_AARCH64};-L;${ARM64_SYSROOT}")
