# add_bundle(<Name> SOURCES ... [LIBS ...])
# Builds <Name>.bundle/Contents/MacOS/<Name>: a shared object whose only
# exported symbols are the C entry points marked with default visibility.
function(add_bundle name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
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
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  if(B_LIBS)
    target_link_libraries(${name} PRIVATE ${B_LIBS})
  endif()
endfunction()

# Directory that holds every <Name>.bundle of the build.
set(TAVRUNE_BUNDLE_DIR ${CMAKE_BINARY_DIR} CACHE INTERNAL "")
