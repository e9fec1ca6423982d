# Cross-build for 32-bit Windows with Debian's MinGW-w64; everything but the
# target is in toolchain-mingw-common.cmake (toolchain-mingw-x86_64.cmake is the other width).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(HX_MINGW_TRIPLET i686-w64-mingw32)
set(HX_WINE_LOADER_NAME wine)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake")
