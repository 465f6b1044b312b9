# "Davez Evaver", "Sharpen" and "Aspect Ratio" rendered on the CPU.
add_tavrune_bench(effects ${CMAKE_CURRENT_LIST_DIR}/EffectsBench.cpp LIBS corvantis_effects testhost_core)
