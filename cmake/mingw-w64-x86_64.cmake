# Cross-building for 64-bit Windows with Debian's MinGW-w64 GCC, the posix
# thread model (std::thread and std::mutex need it). Used by scripts/windows
# for the Windows SDK's libraries and for the program.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GD_MINGW x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${GD_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GD_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${GD_MINGW}-windres)
set(CMAKE_AR ${GD_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${GD_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries, headers and CMake packages come only from the MinGW sysroot and
# the SDK (CMAKE_PREFIX_PATH), never from the Linux machine's own /usr; the
# programs run during the build are the Linux machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${GD_MINGW} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
