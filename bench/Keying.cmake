# The keyers, the alpha effects, "Pixelator", "Detail Enhancer" and
# "Selective Focus" rendered on the CPU.
add_tavrune_bench(keying ${CMAKE_CURRENT_LIST_DIR}/KeyingBench.cpp LIBS corvantis_effects testhost_core)
