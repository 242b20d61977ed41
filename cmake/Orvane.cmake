# Shared compile settings, dependencies and the test helper.

add_library(orvane_warnings INTERFACE)
# Designated initializers leave fields at their defaults on purpose.
target_compile_options(orvane_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
# GCC 12 takes Asio's coroutine frames, allocated and freed by the frame's own operators,
# for a mismatched pair wherever inlining (or a sanitizer) lets it see both ends.
target_compile_options(orvane_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-mismatched-new-delete>)
if(ORVANE_WERROR)
  target_compile_options(orvane_warnings INTERFACE -Werror)
endif()

find_package(Threads REQUIRED)

if(NOT WIN32)
  # Our copies of inline library code (shared_ptr's release, say) must not stand in for
  # the ones inside the system's libraries: JavaScriptCore calls its own, built without
  # RTTI, and a sanitizer-instrumented copy of ours cannot check its objects.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
endif()

if(NOT WIN32)
  # Smaller programs at the same speed: every function and object in a section of its own,
  # so that the linker drops what nothing uses, and relative relocations packed (glibc 2.36).
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(LINKER:--gc-sections)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" ORVANE_HAVE_PACKED_RELOCS)
  if(ORVANE_HAVE_PACKED_RELOCS)
    add_link_options(LINKER:-z,pack-relative-relocs)
  endif()
endif()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
  add_link_options(-static -static-libgcc -static-libstdc++)
  set(ORVANE_WINDOWS ON)
else()
  set(ORVANE_WINDOWS OFF)
endif()

# Standalone Asio is header-only. The cross compiler must not see the host's
# /usr/include, so it gets a folder that holds Asio alone.
set(ORVANE_ASIO_INCLUDE ${CMAKE_BINARY_DIR}/asio-include)
file(MAKE_DIRECTORY ${ORVANE_ASIO_INCLUDE})
file(CREATE_LINK /usr/include/asio.hpp ${ORVANE_ASIO_INCLUDE}/asio.hpp SYMBOLIC)
file(CREATE_LINK /usr/include/asio ${ORVANE_ASIO_INCLUDE}/asio SYMBOLIC)
add_library(orvane_asio INTERFACE)
target_include_directories(orvane_asio SYSTEM INTERFACE ${ORVANE_ASIO_INCLUDE})
target_compile_definitions(orvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
# Asio decides on aligned_alloc from whatever libstdc++ headers came before it, so two
# files could get two versions of aligned_new/aligned_delete. Decide it once for all.
if(WIN32)
  target_compile_definitions(orvane_asio INTERFACE ASIO_DISABLE_STD_ALIGNED_ALLOC)
else()
  target_compile_definitions(orvane_asio INTERFACE ASIO_HAS_STD_ALIGNED_ALLOC=1)
endif()
target_link_libraries(orvane_asio INTERFACE Threads::Threads)
if(WIN32)
  target_link_libraries(orvane_asio INTERFACE ws2_32 mswsock)
endif()

# orvane_add_test(name SOURCES ... [LIBS ...] [ENVIRONMENT ...] [TIMEOUT s] [OWN_NETWORK])
# One test program is one ctest entry; it runs under Wine in the Windows build.
# OWN_NETWORK (Linux): the test runs in a network namespace of its own, with loopback up,
# because it serves or uses the real pipe names, and abstract sockets are machine-wide.
function(orvane_add_test name)
  cmake_parse_arguments(T "OWN_NETWORK" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;DEPENDS" ${ARGN})
  if(NOT ORVANE_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} orvane_test_main orvane_warnings)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(T_OWN_NETWORK AND NOT WIN32)
    add_test(NAME ${name} COMMAND unshare --net -- sh -c "ip link set lo up && exec \"$0\"" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# Programs that tests start (stand-ins, the launcher, small child programs) join this
# target, and every test depends on it, so a test never runs against a stale program.
add_custom_target(orvane_test_programs)

# orvane_add_folder_tests(prefix LIBS ... [ENVIRONMENT ...])
# Each tests/<name>_test.cpp of the calling folder becomes the test program <prefix>_<name>.
function(orvane_add_folder_tests prefix)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;ENVIRONMENT" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    orvane_add_test(${prefix}_${stem} SOURCES ${test} LIBS ${T_LIBS}
      ENVIRONMENT ${T_ENVIRONMENT} TIMEOUT ${T_TIMEOUT} DEPENDS orvane_test_programs)
  endforeach()
endfunction()

# orvane_glob_sources(var dir): the .cpp files of dir, its platform's subfolder
# (win32/ or posix/) and nothing else.
function(orvane_glob_sources var dir)
  file(GLOB common CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    file(GLOB impl CONFIGURE_DEPENDS ${dir}/win32/*.cpp)
  else()
    file(GLOB impl CONFIGURE_DEPENDS ${dir}/posix/*.cpp)
  endif()
  set(${var} ${common} ${impl} PARENT_SCOPE)
endfunction()
