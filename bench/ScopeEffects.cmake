# The effects that show video scopes, rendered on the CPU.
add_tavrune_bench(scope_effects ${CMAKE_CURRENT_LIST_DIR}/ScopeEffectsBench.cpp LIBS corvantis_effects testhost_core)
