# Cross-compiling the CE build, the phone's executable: the cegcc arm-mingw32ce
# toolchain (GCC 4.4) for Windows CE 4.20 or later on ARM. The toolchain lies
# in SKYBRIDGE_CEGCC_PREFIX (scripts/build-ce.sh installs it there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SKYBRIDGE_WINDOWS_CE ON)

set(SKYBRIDGE_CEGCC_PREFIX /opt/mingw32ce CACHE PATH "Where the arm-mingw32ce toolchain is installed")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SKYBRIDGE_CEGCC_PREFIX)

set(SKYBRIDGE_CEGCC_TARGET arm-mingw32ce)
set(CMAKE_C_COMPILER ${SKYBRIDGE_CEGCC_PREFIX}/bin/${SKYBRIDGE_CEGCC_TARGET}-gcc)
set(CMAKE_CXX_COMPILER ${SKYBRIDGE_CEGCC_PREFIX}/bin/${SKYBRIDGE_CEGCC_TARGET}-g++)
set(CMAKE_RC_COMPILER ${SKYBRIDGE_CEGCC_PREFIX}/bin/${SKYBRIDGE_CEGCC_TARGET}-windres)

# The toolchain has no C++ run time, so the compiler checks build libraries
# only; the program links through the C driver (platform/win32/CMakeLists.txt).
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# None of the desktop's libraries (kernel32, user32, ...) exists on CE: the
# driver links coredll by itself, and a target names the others it needs.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C target")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ target")

# In strict C++98 the compiler predefines neither UNDER_CE nor the system
# version: both name Windows CE 4.20, so the CE declarations (the wide WinMain,
# SetEvent as EventModify) are the ones compiled. A thread's stack grows a
# page at a time on the device and nothing probes it, so no frame may pass one page.
set(CMAKE_C_FLAGS_INIT "-DUNDER_CE=0x420 -D_WIN32_WCE=0x420 -Wframe-larger-than=4096")
set(CMAKE_CXX_FLAGS_INIT "-DUNDER_CE=0x420 -D_WIN32_WCE=0x420 -Wframe-larger-than=4096")
# The oldest system the executable is for; the linker writes 3.0 unless told.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--major-subsystem-version,4,--minor-subsystem-version,20")

set(CMAKE_FIND_ROOT_PATH ${SKYBRIDGE_CEGCC_PREFIX}/${SKYBRIDGE_CEGCC_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
