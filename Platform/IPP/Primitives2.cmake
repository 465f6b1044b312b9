# Row and column filters, alpha compositing and HSV conversions.
target_sources(platform_ipp PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/filter2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alpha.cpp)
# The row kernels of alpha.cpp are written to be vectorised: let the compiler
# weigh the vector loop (with its run-time overlap check) against the scalar
# one, and select between computed values (no operation here traps).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/alpha.cpp PROPERTIES COMPILE_OPTIONS "-fvect-cost-model=dynamic;-fno-trapping-math")
endif()
