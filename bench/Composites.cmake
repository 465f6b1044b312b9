# The XML-defined composites on the CPU, with their built-in effects.
add_tavrune_bench(composites ${CMAKE_CURRENT_LIST_DIR}/CompositesBench.cpp LIBS corvantis_library testhost_core)
target_sources(composites_bench PRIVATE ${CORVANTIS_UI_FOLDER_SOURCE})
target_compile_definitions(composites_bench PRIVATE TAVRUNE_PONTEVAR_UI_FOLDER="${CMAKE_CURRENT_BINARY_DIR}")
