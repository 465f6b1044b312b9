# Blur, blend modes, mixing, alpha and HSV, drawing and the colour-distance key mask.
target_sources(corvantis_processors PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Blur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Blend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VectorKeyMask.cpp)
# The blend loops are written to be vectorised (selects between computed
# values): let the compiler weigh the vector loop against the scalar one, and
# inline the mode functions into it (nothing replaces them at run time).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Blend.cpp PROPERTIES COMPILE_OPTIONS
    "-fvect-cost-model=dynamic;-fno-semantic-interposition")
endif()
