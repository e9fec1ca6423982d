# install(): the module, the ABI headers and a CMake package, so that a host
# project can do
#   find_package(hxvelmor 1.0 REQUIRED)
#   target_link_libraries(myhost PRIVATE hxvelmor::abi)
# and find the installed module as $<TARGET_FILE:hxvelmor::module>.
#
# Components: "runtime" is what a host ships (the module), "development" what
# a host is built with (headers, CMake package, on Windows the MSVC import
# library, the module's debug information and the toolchain file), "tools" the
# stand-alone host and the agent simulator, which a plain install leaves out:
#   cmake --install build --component tools --prefix <dir>
# cpack packs all three: hxvelmor-<version>-Linux.tar.gz, or
# hxvelmor-<version>-win32.zip or -win64.zip from the Windows builds.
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
  LIBRARY DESTINATION "${hx_module_destination}" COMPONENT runtime
  RUNTIME DESTINATION "${hx_module_destination}" COMPONENT runtime)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/hxvelmor" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  COMPONENT development)
install(EXPORT hxvelmorTargets NAMESPACE hxvelmor:: DESTINATION "${HX_INSTALL_CMAKEDIR}" COMPONENT development)

# What a host developer works from beside the module: the guide, the English
# string table (every text the module shows comes from the host's table), and
# the example hosts' sources, which build against the unpacked package alone.
set(HX_STRING_TABLE_PATH "${CMAKE_INSTALL_DATADIR}/hxvelmor/strings-en.tsv")
install(FILES "${PROJECT_SOURCE_DIR}/data/strings-en.tsv" DESTINATION "${CMAKE_INSTALL_DATADIR}/hxvelmor"
  COMPONENT development)
install(FILES "${PROJECT_SOURCE_DIR}/docs/host-guide.md" "${PROJECT_SOURCE_DIR}/docs/win32-gui-host.png"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT development)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/examples/minimal-host" "${PROJECT_SOURCE_DIR}/examples/win32-gui-host"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/hxvelmor/examples" COMPONENT development USE_SOURCE_PERMISSIONS)

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/hxvelmorConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/hxvelmorConfig.cmake"
  INSTALL_DESTINATION "${HX_INSTALL_CMAKEDIR}"
  PATH_VARS CMAKE_INSTALL_LIBDIR HX_STRING_TABLE_PATH)
# The module is a binary of one architecture: a 32-bit host must not find a
# 64-bit package, so the version file keeps its pointer-size check.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/hxvelmorConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/hxvelmorConfig.cmake" "${PROJECT_BINARY_DIR}/hxvelmorConfigVersion.cmake"
  DESTINATION "${HX_INSTALL_CMAKEDIR}" COMPONENT development)

if(WIN32)
  # The DLL a host ships carries no debug information (a tenth of the size);
  # hxvelmor.dll.debug holds it, and the DLL names that file and its checksum in
  # .gnu_debuglink, so a debugger beside it finds it. The build tree keeps the
  # full DLL for the tests.
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "no objcopy for the target: the installed DLL cannot be stripped")
  endif()
  set(hx_debug_file "${PROJECT_BINARY_DIR}/hxvelmor.dll.debug")
  add_custom_command(OUTPUT "${hx_debug_file}"
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:hxvelmor>" "${hx_debug_file}"
    DEPENDS hxvelmor
    COMMENT "Keeping the debug information of hxvelmor.dll"
    VERBATIM)
  add_custom_target(hxvelmor_debug_info ALL DEPENDS "${hx_debug_file}")
  install(FILES "${hx_debug_file}" DESTINATION "${hx_module_destination}" COMPONENT development)
  install(CODE "
    set(dll \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${hx_module_destination}/hxvelmor.dll\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-all \"--add-gnu-debuglink=${hx_debug_file}\" \"\${dll}\"
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"stripping \${dll} failed\")
    endif()" COMPONENT runtime)

  # An import library in the format of Microsoft's linker, for a host class that
  # derives from Plugin: the entry points under their plain names and Plugin's
  # members under MSVC's names (the same list the DLL exports them from).
  find_program(HX_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
    DOC "llvm-dlltool, which makes the MSVC import library hxvelmor.lib")
  if(HX_DLLTOOL)
    # The .def file the DLL was linked with, and the machine of its target.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(hx_msvc_def "${PROJECT_SOURCE_DIR}/src/plugin/hxvelmor_msvc64.def")
      set(hx_dlltool_machine i386:x86-64)
    else()
      set(hx_msvc_def "${PROJECT_SOURCE_DIR}/src/plugin/hxvelmor_msvc.def")
      set(hx_dlltool_machine i386)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${hx_msvc_def}")
    file(STRINGS "${hx_msvc_def}" hx_msvc_lines REGEX "^[ \t]*\"[^\"]+\"[ \t]*=")
    set(hx_import_def "LIBRARY hxvelmor.dll\nEXPORTS\n  CreatePlugin\n  DisposePlugin\n  GetAvailableInterfaces\n")
    foreach(line IN LISTS hx_msvc_lines)
      string(REGEX REPLACE "^[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
      string(APPEND hx_import_def "  ${name}\n")
    endforeach()
    # Written again only when it changes, so the library is not remade for nothing.
    file(WRITE "${PROJECT_BINARY_DIR}/hxvelmor-import.def.new" "${hx_import_def}")
    configure_file("${PROJECT_BINARY_DIR}/hxvelmor-import.def.new" "${PROJECT_BINARY_DIR}/hxvelmor-import.def" COPYONLY)
    set(hx_import_lib "${PROJECT_BINARY_DIR}/lib/hxvelmor.lib")
    add_custom_command(OUTPUT "${hx_import_lib}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/lib"
      COMMAND "${HX_DLLTOOL}" -m ${hx_dlltool_machine} -d "${PROJECT_BINARY_DIR}/hxvelmor-import.def" -l "${hx_import_lib}"
      DEPENDS "${PROJECT_BINARY_DIR}/hxvelmor-import.def"
      COMMENT "Making the MSVC import library hxvelmor.lib"
      VERBATIM)
    add_custom_target(hxvelmor_import_lib ALL DEPENDS "${hx_import_lib}")
    install(FILES "${hx_import_lib}" DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development)
  else()
    message(WARNING "llvm-dlltool not found: the package will have no MSVC import library (hxvelmor.lib)")
  endif()

  # What a MinGW host project cross-builds with; HX_MINGW_PREFIX names the
  # unpacked package, so that find_package(hxvelmor) finds it there.
  # The toolchain file of the package's own architecture.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(hx_toolchain_file toolchain-mingw-x86_64.cmake)
  else()
    set(hx_toolchain_file toolchain-mingw-i686.cmake)
  endif()
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/${hx_toolchain_file}"
    "${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-common.cmake" DESTINATION "${HX_INSTALL_CMAKEDIR}"
    COMPONENT development)
endif()

set(CPACK_PACKAGE_NAME hxvelmor)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR Corvath)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Velmor DNS-protection plug-in module, its ABI headers and CMake package")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
# The tools too: a developer without the source tree runs the agent simulator
# (and the stand-alone host) from the archive.
# One archive of the three: a component install, since a plain one leaves the
# tools out (EXCLUDE_FROM_ALL).
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
include(CPack)
