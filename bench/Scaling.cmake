# Time per pixel at 720, 1080 and 2160 lines of the effects whose cost
# could grow with the picture.
add_tavrune_bench(scaling ${CMAKE_CURRENT_LIST_DIR}/ScalingBench.cpp LIBS corvantis_library testhost_core)
target_sources(scaling_bench PRIVATE ${CORVANTIS_UI_FOLDER_SOURCE})
target_compile_definitions(scaling_bench PRIVATE TAVRUNE_PONTEVAR_UI_FOLDER="${CMAKE_CURRENT_BINARY_DIR}")
