# Cross-builds the installer for aarch64 hosts with Debian's
# g++-aarch64-linux-gnu. The aarch64 libraries the installer links (yaml-cpp)
# and the headers it includes (xxHash, nlohmann-json) come from a sysroot of
# unpacked Debian packages, tools/aarch64-sysroot.sh, never from packages
# installed into this machine: Debian's libyaml-cpp-dev cannot be installed
# for two architectures at once.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DPACKAGER_SYSROOT=DIR -DPACKAGER_HOST_TOOLS_DIR=NATIVE_BUILD ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Try-compiles see the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PACKAGER_SYSROOT)
set(CMAKE_FIND_ROOT_PATH ${PACKAGER_SYSROOT} /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
