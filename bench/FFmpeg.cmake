# Our toolkit calls beside FFmpeg's nearest filters (libavfilter from Debian,
# installed by scripts/setup-bench.sh). Not built when libavfilter is absent.
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(TAVRUNE_LIBAV IMPORTED_TARGET libavfilter libavutil)
endif()
if(TAVRUNE_LIBAV_FOUND)
  add_executable(ffmpeg_bench ${CMAKE_CURRENT_LIST_DIR}/FFmpegBench.cpp)
  target_include_directories(ffmpeg_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(ffmpeg_bench PRIVATE corvantis_processors benchmark::benchmark PkgConfig::TAVRUNE_LIBAV)
else()
  message(STATUS "libavfilter not found: no ffmpeg_bench (run scripts/setup-bench.sh)")
endif()
