# What the two MinGW-w64 toolchain files share (posix thread model: the win32
# model has no std::thread or std::mutex). Each of them names its target first:
# CMAKE_SYSTEM_PROCESSOR, HX_MINGW_TRIPLET and HX_WINE_LOADER_NAME, then
# includes this file, which stands beside it in the source tree and in the
# Windows package.
#
# HX_MINGW_PREFIX names the folder that holds the target's own libraries and
# their CMake package files (Boost, GoogleTest built for MinGW); scripts/test-win32
# prepares it. The host's /usr/include never takes part: headers shared with the
# host reach the target only through that prefix. A host project built against
# the installed Windows package (which holds these files) names the package's
# folder, and find_package(hxvelmor) finds it there.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${HX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HX_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${HX_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${HX_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

if(NOT HX_MINGW_PREFIX AND DEFINED ENV{HX_MINGW_PREFIX})
  set(HX_MINGW_PREFIX "$ENV{HX_MINGW_PREFIX}")
endif()
# try_compile projects see the toolchain file again but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HX_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${HX_MINGW_TRIPLET} ${HX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-times and winpthreads go into each binary, so the module
# imports nothing but system DLLs and the tests need no DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables and gtest_discover_tests run through Wine: the loader of
# the architecture itself (HX_WINE_LOADER_NAME), never Debian's wine command,
# a wrapper that would run a 64-bit program through start.exe in a process of
# its own, where Ctrl-C and the exit code miss it.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(HX_WINE_LOADER NAMES ${HX_WINE_LOADER_NAME} PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(HX_WINE_LOADER NAMES ${HX_WINE_LOADER_NAME})
  if(HX_WINE_LOADER)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${HX_WINE_LOADER}" CACHE FILEPATH "The Wine loader of the test programs")
  endif()
endif()
