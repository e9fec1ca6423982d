# cmake -DBUILD_DIR=<this build> -DWORK=<folder> -DSOURCE=<example> -DARGS=<list> -P BuildExampleHost.cmake
# Installs the build into WORK/prefix and builds the example against that
# prefix alone, into WORK/build.
include("${CMAKE_CURRENT_LIST_DIR}/../support/Step.cmake")

file(REMOVE_RECURSE "${WORK}/prefix" "${WORK}/build")
step("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK}/prefix")
step("${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/build" ${ARGS} "-DCMAKE_PREFIX_PATH=${WORK}/prefix")
step("${CMAKE_COMMAND}" --build "${WORK}/build" --parallel 4)
