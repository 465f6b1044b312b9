# add_fuzz_target(<name> SOURCES ... LIBS ... CORPUS <dir>... [RUNS <n>])
# With clang and TAVRUNE_FUZZ=ON the target is a libFuzzer binary and the
# test runs it from the seed corpus for a fixed number of inputs with a fixed
# random seed, so a test run gives the same verdict every time (new inputs go
# to a folder in the build tree; TAVRUNE_FUZZ_SEED 0 explores with a fresh
# seed each run). The test prints one "fuzz coverage:" line with the edges
# reached on the seeds and after the run. Every library of the build is
# instrumented for coverage too (top-level CMakeLists.txt), so the fuzzer
# sees the code it tests, not only the entry file. Otherwise the same entry
# point is linked with a replay driver and the test feeds it every seed, so
# each build checks the corpus.
set(TAVRUNE_FUZZ_RUNS 30000 CACHE STRING "How many inputs each fuzz test tries")
set(TAVRUNE_FUZZ_SEED 1 CACHE STRING "Random seed of the fuzz tests (0: a new one each run)")
if(NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()

function(add_fuzz_target name)
  cmake_parse_arguments(F "" "RUNS" "SOURCES;LIBS;CORPUS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS ${TAVRUNE_FUZZ_RUNS})
  endif()
  if(TAVRUNE_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-run.sh $<TARGET_FILE:${name}>
             -runs=${F_RUNS} -seed=${TAVRUNE_FUZZ_SEED} -rss_limit_mb=2048 -timeout=10 ${work} ${F_CORPUS})
  else()
    add_executable(${name} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplay.cpp)
    add_test(NAME ${name} COMMAND ${name} ${F_CORPUS})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
  add_dependencies(fuzz_targets ${name})
endfunction()
