# cmake -DSETTINGS=<file> -DVARIANT=Unpack|MinGW|MinGWImport|Msvc|MsvcImport -P FromPackage.cmake
#
# The example GUI host from the Windows archive alone, as a host developer
# gets it. Unpack: makes the archive with cpack and unpacks it (the fixture of
# the others). Each other variant builds the example from the archive's
# share/hxvelmor/examples/win32-gui-host (MinGW with the archive's toolchain
# file, or clang in MSVC mode with its build-msvc; LoadLibrary or the import
# library) and runs it under the emulator against the archive's hxagent.exe
# playing the archive's scenario, until its window shows the first status.
include("${SETTINGS}")

include("${CMAKE_CURRENT_LIST_DIR}/../support/Step.cmake")

set(unpacked "${WORK_DIR}/unpacked")
string(REGEX REPLACE "\\.zip$" "" top "${PACKAGE_NAME}")
set(prefix "${unpacked}/${top}")

if(VARIANT STREQUAL "Unpack")
  file(REMOVE_RECURSE "${WORK_DIR}")
  step(cpack --config "${BINARY_DIR}/CPackConfig.cmake" -B "${WORK_DIR}/cpack")
  file(MAKE_DIRECTORY "${unpacked}")
  step("${CMAKE_COMMAND}" -E chdir "${unpacked}" "${CMAKE_COMMAND}" -E tar xf "${WORK_DIR}/cpack/${PACKAGE_NAME}")
  return()
endif()

set(source "${prefix}/share/hxvelmor/examples/win32-gui-host")
set(build "${WORK_DIR}/${VARIANT}")
file(REMOVE_RECURSE "${build}")
if(VARIANT MATCHES "^MinGW")
  # The archive's own toolchain file, the one of its architecture.
  set(toolchain "${prefix}/${CMAKEDIR}/toolchain-mingw-${ARCH}.cmake")
  set(import OFF)
  if(VARIANT STREQUAL "MinGWImport")
    set(import ON)
  endif()
  step("${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}" "-DCMAKE_TOOLCHAIN_FILE=${toolchain}"
    "-DHX_MINGW_PREFIX=${prefix}" "-DHXGUI_IMPORT_LIBRARY=${import}" "-DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${build}/bin")
  step("${CMAKE_COMMAND}" --build "${build}")
  set(host "${build}/bin/win32-gui-host.exe")
elseif(VARIANT MATCHES "^Msvc")
  set(mode loadlibrary)
  if(VARIANT STREQUAL "MsvcImport")
    set(mode import)
  endif()
  step(bash "${source}/build-msvc" "${prefix}" "${build}" "${ARCH}" ${mode})
  set(host "${build}/win32-gui-host.exe")
else()
  message(FATAL_ERROR "VARIANT is Unpack, MinGW, MinGWImport, Msvc or MsvcImport, not '${VARIANT}'")
endif()

step(bash "${RUN}" "${EMULATOR}" "${prefix}/bin/hxagent.exe" "${PROBE}"
  "${prefix}/share/hxvelmor/scenarios/shows.scenario" "${build}/run" "${host}" --
  --expect "tray: Protected - Standard DNS" --expect "Protection status: Protected" --expect "Client name: WS-7"
  --close 1100)
