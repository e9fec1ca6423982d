# hx_host_project_args(<var>): the arguments that configure a host project of
# its own (the example host, the package consumer) as this build is made: the
# same generator, build type and compiler, our warning flags (hx_warning_flags:
# errors when ours are) and this build's sanitizers, since a sanitized module
# needs a sanitized host (without the vptr check, which would need Plugin's
# type information, and only the module has it).
function(hx_host_project_args var)
  set(args -G "${CMAKE_GENERATOR}" "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
    "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}")
  if(CMAKE_MAKE_PROGRAM)
    list(APPEND args "-DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}")
  endif()
  set(flags "")
  if(NOT MSVC)
    hx_warning_flags(flags)
  endif()
  if(HX_SANITIZE_FLAGS)
    string(JOIN " " link_flags ${HX_SANITIZE_FLAGS})
    list(APPEND flags ${HX_SANITIZE_FLAGS} -fno-sanitize=vptr)
    list(APPEND args "-DCMAKE_EXE_LINKER_FLAGS=${link_flags}" "-DCMAKE_MODULE_LINKER_FLAGS=${link_flags}")
    # As for our own build: GCC's note that TSan ignores Asio's fences is no fault.
    if(HX_SANITIZER STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      list(APPEND flags -Wno-tsan)
    endif()
  endif()
  if(flags)
    string(JOIN " " flags ${flags})
    list(APPEND args "-DCMAKE_CXX_FLAGS=${flags}")
  endif()
  set(${var} "${args}" PARENT_SCOPE)
endfunction()
