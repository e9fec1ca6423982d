# cmake -DSETTINGS=<file> -DMODE=InstalledPackage|Archive|AddSubdirectory -P RunConsumer.cmake
#
# InstalledPackage: installs this build into a prefix of its own, then configures,
#                   builds and runs the consumer against that prefix only.
# Archive:          makes the package archive with cpack, unpacks it and builds
#                   and runs the consumer against the unpacked tree; a Windows
#                   consumer is cross-built with the toolchain file the package
#                   holds.
# AddSubdirectory:  configures and builds the consumer with the source tree added
#                   by add_subdirectory, then runs it on the module built there.
# Both packaged trees are checked first: what a host gets, and what it must not.
include("${SETTINGS}")

include("${CMAKE_CURRENT_LIST_DIR}/../support/Step.cmake")

# check_tree(<prefix> <with tools>): the module, headers and package files, the
# guide, the string table and both example hosts' sources are there; the tools
# (hxagent with its scenarios, hxhost) are there in the archive and not in a
# plain install; on Windows the DLL is stripped and names its debug file, and
# the MSVC import library and this architecture's toolchain file are there (and
# the other architecture's is not).
function(check_tree prefix with_tools)
  set(examples share/hxvelmor/examples)
  set(expected "include/hxvelmor/Plugin.h" "include/hxvelmor/NoticeVocabulary.h" "${CMAKEDIR}/hxvelmorConfig.cmake"
    "${CMAKEDIR}/hxvelmorConfigVersion.cmake" "${CMAKEDIR}/hxvelmorTargets.cmake"
    share/doc/hxvelmor/host-guide.md share/hxvelmor/strings-en.tsv
    ${examples}/minimal-host/CMakeLists.txt ${examples}/minimal-host/main.cpp
    ${examples}/win32-gui-host/CMakeLists.txt ${examples}/win32-gui-host/main.cpp
    ${examples}/win32-gui-host/build-msvc ${examples}/win32-gui-host/no-sdk/windows.h)
  set(tools share/hxvelmor/scenarios/update-quits-host.scenario)
  set(never "")
  if(WIN32)
    list(APPEND expected bin/hxvelmor.dll bin/hxvelmor.dll.debug lib/hxvelmor.lib "${CMAKEDIR}/${TOOLCHAIN_NAME}")
    list(APPEND never "${CMAKEDIR}/${OTHER_TOOLCHAIN_NAME}")
    list(APPEND tools bin/hxhost.exe bin/hxagent.exe)
  else()
    list(APPEND expected lib/libhxvelmor.so)
    list(APPEND tools bin/hxhost bin/hxagent)
  endif()
  set(absent ${never})
  if(with_tools)
    list(APPEND expected ${tools})
  else()
    list(APPEND absent ${tools})
  endif()
  foreach(file IN LISTS expected)
    if(NOT EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "${prefix} has no ${file}")
    endif()
  endforeach()
  foreach(file IN LISTS absent)
    if(EXISTS "${prefix}/${file}")
      message(FATAL_ERROR "${prefix} holds ${file}: neither the tools nor another architecture's files belong there")
    endif()
  endforeach()
  if(WIN32)
    execute_process(COMMAND "${OBJDUMP}" -h "${prefix}/bin/hxvelmor.dll" OUTPUT_VARIABLE sections RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT sections MATCHES "\\.gnu_debuglink" OR sections MATCHES "\\.debug_info")
      message(FATAL_ERROR "${prefix}/bin/hxvelmor.dll is not stripped with a debug link:\n${sections}")
    endif()
    execute_process(COMMAND "${OBJDUMP}" -s -j .gnu_debuglink "${prefix}/bin/hxvelmor.dll" OUTPUT_VARIABLE link)
    if(NOT link MATCHES "hxvelmor\\.dll\\.deb")
      message(FATAL_ERROR "${prefix}/bin/hxvelmor.dll does not name hxvelmor.dll.debug:\n${link}")
    endif()
    # Stripping leaves the export table a host links against as it was.
    step(bash "${HX_SOURCE_DIR}/tests/win32/check-dll" "${OBJDUMP}" exports "${prefix}/bin/hxvelmor.dll")
    execute_process(COMMAND "${OBJDUMP}" -h "${prefix}/bin/hxvelmor.dll.debug" OUTPUT_VARIABLE sections)
    if(NOT sections MATCHES "\\.debug_info")
      message(FATAL_ERROR "${prefix}/bin/hxvelmor.dll.debug holds no debug information")
    endif()
    file(SIZE "${prefix}/bin/hxvelmor.dll" size)
    message(STATUS "hxvelmor.dll: ${size} bytes")
  endif()
endfunction()

set(work "${WORK_DIR}/${MODE}")
file(REMOVE_RECURSE "${work}")
set(consumer_build "${work}/consumer")
set(consumer_source "${CONSUMER_SOURCE_DIR}")
set(toolchain_args ${CONSUMER_TOOLCHAIN_ARGS})

if(MODE STREQUAL "InstalledPackage")
  set(prefix "${work}/prefix")
  step("${CMAKE_COMMAND}" --install "${HX_BINARY_DIR}" --prefix "${prefix}")
  check_tree("${prefix}" OFF)
  if(CONSUMER_CROSSCOMPILING)
    # The toolchain confines package searches to the target's own prefix: the
    # package is named by its folder instead.
    set(source_args "-Dhxvelmor_DIR=${prefix}/${CMAKEDIR}")
  else()
    set(source_args "-DCMAKE_PREFIX_PATH=${prefix}")
  endif()
elseif(MODE STREQUAL "Archive")
  step(cpack --config "${HX_BINARY_DIR}/CPackConfig.cmake" -B "${work}/cpack")
  set(archive "${work}/cpack/${PACKAGE_NAME}")
  if(NOT EXISTS "${archive}")
    file(GLOB made "${work}/cpack/*.*")
    message(FATAL_ERROR "cpack made no ${PACKAGE_NAME} (made: ${made})")
  endif()
  file(MAKE_DIRECTORY "${work}/unpacked")
  step("${CMAKE_COMMAND}" -E chdir "${work}/unpacked" "${CMAKE_COMMAND}" -E tar xf "${archive}")
  string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top "${PACKAGE_NAME}")
  set(prefix "${work}/unpacked/${top}")
  check_tree("${prefix}" ON)
  # The example host as the archive has it: nothing of the source tree.
  if(consumer_source MATCHES "minimal-host$")
    set(consumer_source "${prefix}/share/hxvelmor/examples/minimal-host")
  endif()
  if(CONSUMER_CROSSCOMPILING)
    # The package's own toolchain file, its prefix the unpacked tree: as a
    # MinGW host developer builds against it.
    set(toolchain_args "-DCMAKE_TOOLCHAIN_FILE=${prefix}/${CMAKEDIR}/${TOOLCHAIN_NAME}"
      "-DHX_MINGW_PREFIX=${prefix}")
    set(source_args "")
    # The package's target for an MSVC host names the packaged import library.
    set(probe "${work}/probe")
    file(WRITE "${probe}/CMakeLists.txt" [==[
cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES NONE)
find_package(hxvelmor 1.0 REQUIRED)
get_target_property(lib hxvelmor::msvc_import IMPORTED_LOCATION)
if(NOT EXISTS "${lib}" OR NOT lib MATCHES "/lib/hxvelmor\\.lib$")
  message(FATAL_ERROR "hxvelmor::msvc_import names '${lib}'")
endif()
]==])
    step("${CMAKE_COMMAND}" -S "${probe}" -B "${probe}/build" ${toolchain_args})
  else()
    set(source_args "-DCMAKE_PREFIX_PATH=${prefix}")
  endif()
elseif(MODE STREQUAL "AddSubdirectory")
  set(consumer_source "${SUBDIRECTORY_CONSUMER_SOURCE_DIR}")
  set(source_args "-DHXVELMOR_SOURCE_DIR=${HX_SOURCE_DIR}")
else()
  message(FATAL_ERROR "MODE must be InstalledPackage, Archive or AddSubdirectory")
endif()

# The consumer's one program lands in bin/, whatever its name.
step("${CMAKE_COMMAND}" -S "${consumer_source}" -B "${consumer_build}" ${CONSUMER_ARGS} ${toolchain_args} ${source_args}
  "-DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${consumer_build}/bin")
step("${CMAKE_COMMAND}" --build "${consumer_build}" --parallel 4)
if(WIN32)
  file(GLOB programs "${consumer_build}/bin/*.exe")
else()
  file(GLOB programs LIST_DIRECTORIES false "${consumer_build}/bin/*")
  list(FILTER programs EXCLUDE REGEX "\\.so$")
endif()
list(LENGTH programs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the consumer built ${count} programs, not one: ${programs}")
endif()
# It gets the module to load as its one argument: the packaged one, where there is one.
set(module_arg "")
if(DEFINED prefix)
  if(WIN32)
    set(module_arg "${prefix}/bin/hxvelmor.dll")
  else()
    set(module_arg "${prefix}/lib/libhxvelmor.so")
  endif()
endif()
if(NOT consumer_source MATCHES "minimal-host$")
  step(${CONSUMER_EMULATOR} ${programs} ${module_arg})
  return()
endif()
# The example host prints every notice: the four setup notices of Start come
# first, and with no agent to send the quit notice the host ends on its own
# after five seconds.
string(REPLACE ";" " " shown "${CONSUMER_EMULATOR};${programs};${module_arg}")
message(STATUS "${shown}")
execute_process(COMMAND ${CONSUMER_EMULATOR} ${programs} ${module_arg} RESULT_VARIABLE result
  OUTPUT_VARIABLE notices ERROR_VARIABLE errors TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "failed (${result}): ${shown}\n${errors}")
endif()
string(REGEX MATCHALL "<hxguiNotice [^>]*type=\"setup\"" setups "${notices}")
list(LENGTH setups setup_count)
if(NOT setup_count EQUAL 4 OR NOT notices MATCHES "^<hxguiNotice [^>]*type=\"setup\"" OR
   NOT errors MATCHES "minimal-host: (five seconds are up|the module asked to quit)")
  message(FATAL_ERROR "the example host did not start as it should (${setup_count} setup notices):\n"
    "${notices}\n${errors}")
endif()
