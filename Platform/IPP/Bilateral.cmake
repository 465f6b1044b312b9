# The bilateral filter. Its weights are exponentials of sums computed in
# vector lanes; fused multiply-adds are welcome there.
target_sources(platform_ipp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bilateral.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bilateral.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=fast;-Wno-psabi")
