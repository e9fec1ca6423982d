# Warning flags shared by every target of the project.
function(hx_target_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${HX_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<BOOL:${HX_WERROR}>:-Werror>)
    # GCC's flow analysis reports false "maybe uninitialized" inside the standard
    # library once the sanitizers instrument it.
    if(HX_SANITIZER AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  endif()
endfunction()
