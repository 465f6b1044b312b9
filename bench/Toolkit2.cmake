# Blur, blend, mixing, alpha, HSV and key-mask benchmarks.
add_tavrune_bench(toolkit2 ${CMAKE_CURRENT_LIST_DIR}/Toolkit2Bench.cpp LIBS corvantis_processors)
