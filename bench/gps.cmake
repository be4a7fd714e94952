mrv_bench(bench_gps SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GpsBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp
          DEPS game_hud roadwriter)
