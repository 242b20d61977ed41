# The build-time side of webshell: the host tool that turns an application
# configuration into constant data, and the function that runs it.

set(WEBSHELL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
# Cached, so that webshell_add_context() sees it from any folder.
set(WEBSHELL_PERMISSIONS_FILE ${WEBSHELL_ROOT}/tools/permissions.json CACHE INTERNAL "")

pkg_check_modules(WEBSHELL_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

# The tool's logic as a library, so that its tests can reach it directly.
file(GLOB webshell_tool_sources CONFIGURE_DEPENDS ${WEBSHELL_ROOT}/tools/*.cpp)
list(FILTER webshell_tool_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(webshell_tool_core STATIC ${webshell_tool_sources} ${WEBSHELL_ROOT}/src/mime.cpp)
target_include_directories(webshell_tool_core
  PUBLIC ${WEBSHELL_ROOT}/tools ${WEBSHELL_ROOT}/include PRIVATE ${WEBSHELL_ROOT}/src)
target_link_libraries(webshell_tool_core
  PUBLIC orvane_base PRIVATE PkgConfig::WEBSHELL_BROTLIENC orvane_warnings)

add_executable(webshell_context_tool ${WEBSHELL_ROOT}/tools/main.cpp)
target_link_libraries(webshell_context_tool PRIVATE webshell_tool_core orvane_warnings)

# webshell_add_context(<target> CONFIG <file.json> [NAME <name>] [ICON_SIZE <pixels>])
# Runs the tool over the configuration (which names its frontend folder, capability
# files and icons, relative to its own folder) and makes <target>, a static library
# whose header <name>_context.hpp declares `const webshell::Context& <name>_context()`.
# NAME defaults to the target's name.
function(webshell_add_context target)
  cmake_parse_arguments(C "" "CONFIG;NAME;ICON_SIZE" "" ${ARGN})
  if(NOT C_CONFIG)
    message(FATAL_ERROR "webshell_add_context(${target}): CONFIG is required")
  endif()
  if(NOT C_NAME)
    set(C_NAME ${target})
  endif()
  if(NOT C_ICON_SIZE)
    set(C_ICON_SIZE 32)
  endif()
  get_filename_component(config ${C_CONFIG} ABSOLUTE)
  get_filename_component(config_dir ${config} DIRECTORY)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)

  # The tool's depfile names every file it read; a file added to the frontend folder
  # is caught by globbing the folder again at build time.
  file(READ ${config} config_text)
  string(JSON frontend ERROR_VARIABLE json_error GET "${config_text}" frontend)
  set(frontend_files)
  if(NOT json_error)
    file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS ${config_dir}/${frontend}/*)
  endif()

  add_custom_command(
    OUTPUT ${out}/${C_NAME}_context.cpp ${out}/${C_NAME}_context.hpp
    COMMAND webshell_context_tool --config ${config} --permissions ${WEBSHELL_PERMISSIONS_FILE}
            --name ${C_NAME} --out ${out} --depfile ${out}/${C_NAME}.d --icon-size ${C_ICON_SIZE}
    DEPENDS webshell_context_tool ${config} ${WEBSHELL_PERMISSIONS_FILE} ${frontend_files}
    DEPFILE ${out}/${C_NAME}.d
    COMMENT "Generating the application context ${C_NAME}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${C_NAME}_context.cpp)
  target_include_directories(${target} PUBLIC ${out})
  target_link_libraries(${target} PUBLIC webshell)
endfunction()
