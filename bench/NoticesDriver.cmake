# hx_bench_notices from this folder's source, linked against whatever
# hxvelmor_core the build in hand has. bench/CMakeLists.txt calls it for this
# tree; scripts/bench hands this file to the configure of a baseline tree as
# CMAKE_PROJECT_hxvelmor_INCLUDE, and the call is deferred to the end of that
# tree's top-level CMakeLists.txt, when its hxvelmor_core exists.
set(HX_NOTICES_DRIVER_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(hx_add_notices_driver)
  if(TARGET hx_bench_notices OR NOT TARGET hxvelmor_core)
    return()
  endif()
  add_executable(hx_bench_notices
    "${HX_NOTICES_DRIVER_DIR}/NoticesDriver.cpp"
    "${HX_NOTICES_DRIVER_DIR}/CountingAlloc.cpp")
  target_include_directories(hx_bench_notices PRIVATE "${HX_NOTICES_DRIVER_DIR}")
  target_link_libraries(hx_bench_notices PRIVATE hxvelmor_core)
endfunction()

if(HX_NOTICES_DRIVER_DEFERRED)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL hx_add_notices_driver)
endif()
