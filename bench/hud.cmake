mrv_bench(bench_hud SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HudBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleData.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_hud dbwriter bankwriter vmfbank roadwriter islandbuilder)
