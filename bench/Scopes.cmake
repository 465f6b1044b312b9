# The video scopes of a full-HD frame drawn into a 718 x 540 inset.
add_tavrune_bench(scopes ${CMAKE_CURRENT_LIST_DIR}/ScopesBench.cpp LIBS corvantis_scopes)
