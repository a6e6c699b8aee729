# Cross-compiling the Win32 build with mingw-w64 for 32-bit desktop Windows:
# the same Win32 backend that the phone uses, at the phone's word size (32-bit
# long and pointers), runnable under 32-bit Wine for the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(SKYBRIDGE_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${SKYBRIDGE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${SKYBRIDGE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${SKYBRIDGE_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross environment only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SKYBRIDGE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
