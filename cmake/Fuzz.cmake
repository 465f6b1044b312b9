# add_fuzz_target(<name> SOURCES ... LIBS ... CORPUS <dir>)
# With clang and TAVRUNE_FUZZ=ON the target is a libFuzzer binary and the
# test runs it from the seed corpus for a fixed number of inputs with a fixed
# random seed, so a test run gives the same verdict every time (new inputs go
# to a folder in the build tree; TAVRUNE_FUZZ_SEED 0 explores with a fresh
# seed each run). Otherwise the same entry point is linked with a
# replay driver and the test feeds it every seed, so each build checks the
# corpus.
option(TAVRUNE_FUZZ "Build fuzz targets with libFuzzer (clang only)" OFF)
set(TAVRUNE_FUZZ_RUNS 30000 CACHE STRING "How many inputs each fuzz test tries")
set(TAVRUNE_FUZZ_SEED 1 CACHE STRING "Random seed of the fuzz tests (0: a new one each run)")
if(NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()

function(add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(TAVRUNE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name} COMMAND ${name} -runs=${TAVRUNE_FUZZ_RUNS} -seed=${TAVRUNE_FUZZ_SEED} -rss_limit_mb=2048
             -timeout=10 ${work} ${F_CORPUS})
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplay.cpp)
    add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
  add_dependencies(fuzz_targets ${name})
endfunction()
