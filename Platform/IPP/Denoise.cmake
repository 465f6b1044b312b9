# The wavelet transform and the edge detector of the noise reducer.
target_sources(platform_ipp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/wavelet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edges.cpp)
