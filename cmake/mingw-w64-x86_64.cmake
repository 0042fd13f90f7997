# Cross-builds disklist.exe for 64-bit Windows with mingw-w64 on Linux:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Tests run under wine (CMAKE_CROSSCOMPILING_EMULATOR), and the .exe needs no
# DLL beside it: the C++ run-time, libgcc and the thread library are linked in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DISKLIST_MINGW x86_64-w64-mingw32)
# The posix thread model where Debian offers both: std::thread and
# std::mutex need it with GCC before 13.
find_program(DISKLIST_MINGW_CXX NAMES ${DISKLIST_MINGW}-g++-posix ${DISKLIST_MINGW}-g++ REQUIRED)
find_program(DISKLIST_MINGW_CC NAMES ${DISKLIST_MINGW}-gcc-posix ${DISKLIST_MINGW}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${DISKLIST_MINGW_CXX})
set(CMAKE_C_COMPILER ${DISKLIST_MINGW_CC})
set(CMAKE_RC_COMPILER ${DISKLIST_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DISKLIST_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything but the system's own DLLs goes into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(DISKLIST_WINE NAMES wine wine64)
if(DISKLIST_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DISKLIST_WINE})
endif()
