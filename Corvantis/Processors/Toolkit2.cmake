# Blur, blend modes, mixing, alpha and HSV, drawing and the colour-distance key mask.
target_sources(corvantis_processors PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Blur.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Blend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VectorKeyMask.cpp)
