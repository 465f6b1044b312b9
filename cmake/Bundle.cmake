# add_bundle(<Name> SOURCES ... [LIBS ...] [EXPORTS symbol...])
# Builds <Name>.bundle/Contents/MacOS/<Name>: a shared object whose only
# exported symbols are its C entry points. Hidden visibility alone does not
# hide the standard library's template instances, so with EXPORTS a version
# script keeps exactly the named symbols.
function(add_bundle name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${name} MODULE ${B_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    SUFFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${name}.bundle/Contents/MacOS
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Static libraries linked in must not leak their symbols out of the bundle.
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  # clang links its sanitizer runtimes into programs only: a sanitized
  # bundle takes those symbols from the program that loads it.
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND (TAVRUNE_SANITIZE OR TAVRUNE_SANITIZE_THREAD OR TAVRUNE_FUZZ)))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  if(B_LIBS)
    target_link_libraries(${name} PRIVATE ${B_LIBS})
  endif()
  if(B_EXPORTS)
    bundle_export_only(${name} ${B_EXPORTS})
  endif()
endfunction()

# bundle_export_only(<target> symbol...): a version script that exports only
# the named symbols of a shared object.
function(bundle_export_only target)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  list(JOIN ARGN ";\n    " globals)
  file(WRITE ${map} "{\n  global:\n    ${globals};\n  local:\n    *;\n};\n")
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# Directory that holds every <Name>.bundle of the build.
set(TAVRUNE_BUNDLE_DIR ${CMAKE_BINARY_DIR} CACHE INTERNAL "")
