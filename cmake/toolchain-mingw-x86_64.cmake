# Cross-build for 64-bit Windows with Debian's MinGW-w64; everything but the
# target is in toolchain-mingw-common.cmake (toolchain-mingw-i686.cmake is the other width).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(HX_MINGW_TRIPLET x86_64-w64-mingw32)
set(HX_WINE_LOADER_NAME wine64)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake")
