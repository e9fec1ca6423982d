# install(): the module, the ABI headers and a CMake package, so that a host
# project can do
#   find_package(hxvelmor 1.0 REQUIRED)
#   target_link_libraries(myhost PRIVATE hxvelmor::abi)
# and find the installed module as $<TARGET_FILE:hxvelmor::module>.
include(CMakePackageConfigHelpers)

set(HX_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/hxvelmor" CACHE STRING
  "Where the CMake package files go, below the install prefix")
# Windows loads a module from the host's folder or the search path: the DLL goes
# beside the executables there.
if(WIN32)
  set(hx_module_destination "${CMAKE_INSTALL_BINDIR}")
else()
  set(hx_module_destination "${CMAKE_INSTALL_LIBDIR}")
endif()

install(TARGETS hxvelmor_abi hxvelmor EXPORT hxvelmorTargets
  LIBRARY DESTINATION "${hx_module_destination}"
  RUNTIME DESTINATION "${hx_module_destination}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/hxvelmor" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(EXPORT hxvelmorTargets NAMESPACE hxvelmor:: DESTINATION "${HX_INSTALL_CMAKEDIR}")

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/hxvelmorConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/hxvelmorConfig.cmake"
  INSTALL_DESTINATION "${HX_INSTALL_CMAKEDIR}")
# The module is a binary of one architecture: a 32-bit host must not find a
# 64-bit package, so the version file keeps its pointer-size check.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/hxvelmorConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/hxvelmorConfig.cmake" "${PROJECT_BINARY_DIR}/hxvelmorConfigVersion.cmake"
  DESTINATION "${HX_INSTALL_CMAKEDIR}")
