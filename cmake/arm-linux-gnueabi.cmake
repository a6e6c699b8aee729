# Cross-compiling the host build for 32-bit ARM Linux as the phones have it:
# ARMv5TE with soft float, tuned for XScale, run under qemu-user's PXA270.
# SKYBRIDGE_ARM_SYSROOT names a folder of Debian's armel packages (the C
# library, SQLite, libcurl and what they need) with the ARM GoogleTest
# installed into it; scripts/test-arm.sh makes it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# 64-bit file offsets: a 32-bit process run by qemu on a 64-bit kernel gets
# ext4's 64-bit directory cookies, which readdir's 32-bit form cannot hold.
set(CMAKE_C_FLAGS_INIT "-march=armv5te -mtune=xscale -mfloat-abi=soft -D_FILE_OFFSET_BITS=64")
# -Wno-psabi: GCC's notes that the passing of some arguments changed in GCC 7.1
# concern mixing objects of old and new compilers, which this build never does.
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mtune=xscale -mfloat-abi=soft -Wno-psabi -D_FILE_OFFSET_BITS=64")

# The compile checks that CMake makes run this file again: they get the folders too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SKYBRIDGE_ARM_SYSROOT)

# The compiler brings its own C library; the sysroot's libraries link against it,
# and the libraries they need in turn are found in the sysroot.
set(arm_library_dirs ${SKYBRIDGE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi ${SKYBRIDGE_ARM_SYSROOT}/lib/arm-linux-gnueabi)
string(REPLACE ";" ":" arm_library_path "${arm_library_dirs}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${arm_library_path}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${arm_library_path}")

# Libraries, headers and packages from the sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH ${SKYBRIDGE_ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs (and GoogleTest's discovery of their tests) run on an XScale CPU
# whose dynamic loader and libraries come from the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu pxa270 -L ${SKYBRIDGE_ARM_SYSROOT})
