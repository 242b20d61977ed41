# The programs of bench/run. Included by bench/CMakeLists.txt, and by bench/attach.cmake
# into the build of another source tree (an older commit) that lacks them.
if(TARGET side_by_side OR NOT TARGET orvane_test_main OR WIN32)
  return()
endif()

add_executable(side_by_side ${CMAKE_CURRENT_LIST_DIR}/side_by_side.cpp)
target_link_libraries(side_by_side PRIVATE orvane_desktop_app orvane_test_main orvane_warnings)
add_dependencies(side_by_side orvane_test_programs)

find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_WEBVIEW REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(BENCH_X11 REQUIRED IMPORTED_TARGET x11 xdamage xext)
add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.c)
target_link_libraries(bare_window PRIVATE PkgConfig::BENCH_WEBVIEW orvane_warnings)
add_executable(screen_probe ${CMAKE_CURRENT_LIST_DIR}/screen_probe.c)
target_link_libraries(screen_probe PRIVATE PkgConfig::BENCH_X11 orvane_warnings)
