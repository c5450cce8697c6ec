# Cross build for 64-bit Windows with mingw-w64 (Debian: g++-mingw-w64-x86-64,
# the -posix thread model), tests run under Wine:
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TALLYBACK_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TALLYBACK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYBACK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYBACK_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TALLYBACK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program runs on a bare Windows: no runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs and test discovery run through Wine (WINEPREFIX from the
# environment; scripts/test-win.sh sets one up under the build directory),
# by wine-run.sh, which makes again a start Wine ended before the program ran.
find_program(TALLYBACK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TALLYBACK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${TALLYBACK_WINE})
endif()
