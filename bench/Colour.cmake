# The colour and tone effects rendered on the CPU.
add_tavrune_bench(colour ${CMAKE_CURRENT_LIST_DIR}/ColourBench.cpp LIBS corvantis_effects testhost_core)
