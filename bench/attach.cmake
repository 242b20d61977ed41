# bench/run gives this file to another source tree's configure step as
# CMAKE_PROJECT_INCLUDE: once that tree has made its targets, the programs of this bench
# folder join its build.
set(ORVANE_BENCH_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${ORVANE_BENCH_DIR}/side_by_side.cmake)
