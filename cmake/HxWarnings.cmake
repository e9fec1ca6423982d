# The warning flags of the project, in this one place: hx_target_warnings sets
# them on each of its targets, and cmake/HxHostProject.cmake gives the same to
# the host projects it configures.

# hx_warning_flags(<var>): the flags for GCC and clang, -Werror included when
# HX_WERROR is on.
function(hx_warning_flags var)
  set(flags -Wall -Wextra -Wpedantic)
  if(HX_WERROR)
    list(APPEND flags -Werror)
  endif()
  # GCC's flow analysis reports false "maybe uninitialized" inside the standard
  # library once the sanitizers instrument it.
  if(HX_SANITIZER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND flags -Wno-maybe-uninitialized)
  endif()
  set(${var} "${flags}" PARENT_SCOPE)
endfunction()

function(hx_target_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${HX_WERROR}>:/WX>)
  else()
    hx_warning_flags(flags)
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()
