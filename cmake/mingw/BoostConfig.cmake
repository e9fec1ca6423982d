# Boost 1.74 for the MinGW-w64 i686 cross-build: the host's Boost headers, reached
# through the prefix's include folder, and the static Thread, Chrono and Filesystem
# libraries that scripts/test-win32 builds from Debian's sources. Installed as
# <prefix>/lib/cmake/Boost-1.74.0/BoostConfig.cmake.
get_filename_component(_hx_boost_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

set(Boost_VERSION 1.74.0)
set(Boost_VERSION_STRING 1.74.0)
set(Boost_INCLUDE_DIRS "${_hx_boost_prefix}/include")

if(NOT TARGET Boost::headers)
  # The libraries were built against these; every user must see the same.
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_hx_boost_prefix}/include"
    INTERFACE_COMPILE_DEFINITIONS "BOOST_ALL_NO_LIB;BOOST_USE_WINAPI_VERSION=0x0601")
  add_library(Boost::boost INTERFACE IMPORTED)
  set_target_properties(Boost::boost PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
  # Header-only in 1.74.
  foreach(_hx_lib system date_time)
    add_library(Boost::${_hx_lib} INTERFACE IMPORTED)
    set_target_properties(Boost::${_hx_lib} PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
  endforeach()

  add_library(Boost::chrono STATIC IMPORTED)
  set_target_properties(Boost::chrono PROPERTIES
    IMPORTED_LOCATION "${_hx_boost_prefix}/lib/libboost_chrono.a"
    INTERFACE_COMPILE_DEFINITIONS "BOOST_CHRONO_STATIC_LINK=1"
    INTERFACE_LINK_LIBRARIES Boost::headers)
  add_library(Boost::thread STATIC IMPORTED)
  set_target_properties(Boost::thread PROPERTIES
    IMPORTED_LOCATION "${_hx_boost_prefix}/lib/libboost_thread.a"
    INTERFACE_COMPILE_DEFINITIONS "BOOST_THREAD_USE_LIB"
    INTERFACE_LINK_LIBRARIES "Boost::chrono;Boost::headers")
  add_library(Boost::filesystem STATIC IMPORTED)
  set_target_properties(Boost::filesystem PROPERTIES
    IMPORTED_LOCATION "${_hx_boost_prefix}/lib/libboost_filesystem.a"
    INTERFACE_COMPILE_DEFINITIONS "BOOST_FILESYSTEM_STATIC_LINK=1"
    INTERFACE_LINK_LIBRARIES "Boost::headers;bcrypt")
endif()

set(Boost_FOUND TRUE)
foreach(_hx_component IN LISTS Boost_FIND_COMPONENTS)
  if(TARGET Boost::${_hx_component})
    set(Boost_${_hx_component}_FOUND TRUE)
  else()
    set(Boost_${_hx_component}_FOUND FALSE)
    if(Boost_FIND_REQUIRED_${_hx_component})
      set(Boost_FOUND FALSE)
      set(Boost_NOT_FOUND_MESSAGE "Boost.${_hx_component} is not built for this target")
    endif()
  endif()
endforeach()
