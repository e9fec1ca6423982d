# cmake -DSETTINGS=<file> -DMODE=InstalledPackage|AddSubdirectory -P RunConsumer.cmake
#
# InstalledPackage: installs this build into a prefix of its own, then configures,
#                   builds and runs the consumer against that prefix only.
# AddSubdirectory:  configures and builds the consumer with the source tree added
#                   by add_subdirectory, then runs it on the module built there.
include("${SETTINGS}")

function(step)
  string(REPLACE ";" " " shown "${ARGN}")
  message(STATUS "${shown}")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${shown}")
  endif()
endfunction()

set(work "${WORK_DIR}/${MODE}")
file(REMOVE_RECURSE "${work}")
set(consumer_build "${work}/consumer")

if(MODE STREQUAL "InstalledPackage")
  set(prefix "${work}/prefix")
  step("${CMAKE_COMMAND}" --install "${HX_BINARY_DIR}" --prefix "${prefix}")
  if(CONSUMER_CROSSCOMPILING)
    # The toolchain confines package searches to the target's own prefix: the
    # package is named by its folder instead.
    set(source_args "-Dhxvelmor_DIR=${prefix}/${CMAKEDIR}")
  else()
    set(source_args "-DCMAKE_PREFIX_PATH=${prefix}")
  endif()
elseif(MODE STREQUAL "AddSubdirectory")
  set(source_args "-DHXVELMOR_SOURCE_DIR=${HX_SOURCE_DIR}")
else()
  message(FATAL_ERROR "MODE must be InstalledPackage or AddSubdirectory")
endif()

step("${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE_DIR}" -B "${consumer_build}" ${CONSUMER_ARGS} ${source_args})
step("${CMAKE_COMMAND}" --build "${consumer_build}" --parallel 4)
file(GLOB consumer "${consumer_build}/hxconsumer" "${consumer_build}/hxconsumer.exe")
step(${CONSUMER_EMULATOR} "${consumer}")
