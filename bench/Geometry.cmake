# "Crop Borders", "Lens Correction" and "Proportion Helper" rendered on the CPU.
add_tavrune_bench(geometry ${CMAKE_CURRENT_LIST_DIR}/GeometryBench.cpp LIBS corvantis_effects testhost_core)
