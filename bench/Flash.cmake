# "Devur Izidevo Zoz" keeps its stores in the library's static objects.
add_tavrune_bench(flash ${CMAKE_CURRENT_LIST_DIR}/FlashBench.cpp LIBS corvantis_library testhost_core
  ${CMAKE_DL_LIBS})
target_sources(flash_bench PRIVATE ${CORVANTIS_UI_FOLDER_SOURCE})
target_compile_definitions(flash_bench PRIVATE TAVRUNE_PONTEVAR_UI_FOLDER="${CMAKE_CURRENT_BINARY_DIR}")
