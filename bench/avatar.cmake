mrv_bench(bench_avatar SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AvatarPoolBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleData.cpp
          DEPS game_avatar game_data avatarbankwriter bankwriter dbwriter nullrender qvRender)
