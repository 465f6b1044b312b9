# Cubic interpolation of affine warps. Its float sums follow OpenCV's order
# term by term, so multiply-adds must not be fused.
target_sources(platform_ipp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/warp_cubic.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/warp_cubic.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
