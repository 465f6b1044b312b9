# Row and column filters, alpha compositing and HSV conversions.
target_sources(platform_ipp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/filter2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alpha.cpp)
