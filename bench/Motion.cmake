# "Stabilizer": motion analysis of a frame pair and stabilisation of a frame.
add_tavrune_bench(motion ${CMAKE_CURRENT_LIST_DIR}/MotionBench.cpp LIBS corvantis_effects)
