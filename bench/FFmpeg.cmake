# Our toolkit calls beside FFmpeg's nearest filters (libavfilter from Debian,
# installed by scripts/setup-bench.sh). Not built when libavfilter is absent.
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(TAVRUNE_LIBAV IMPORTED_TARGET libavfilter libavutil)
endif()
if(TAVRUNE_LIBAV_FOUND)
  add_executable(ffmpeg_bench ${CMAKE_CURRENT_LIST_DIR}/FFmpegBench.cpp)
  target_include_directories(ffmpeg_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(ffmpeg_bench PRIVATE corvantis_processors corvantis_library testhost_core benchmark::benchmark
    PkgConfig::TAVRUNE_LIBAV)
  target_sources(ffmpeg_bench PRIVATE ${CORVANTIS_UI_FOLDER_SOURCE})
  target_compile_definitions(ffmpeg_bench PRIVATE TAVRUNE_PONTEVAR_UI_FOLDER="${CMAKE_CURRENT_BINARY_DIR}")
else()
  message(STATUS "libavfilter not found: no ffmpeg_bench (run scripts/setup-bench.sh)")
endif()
