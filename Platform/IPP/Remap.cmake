# Camera undistortion maps and remapping.
target_sources(platform_ipp PRIVATE ${CMAKE_CURRENT_LIST_DIR}/remap.cpp)
