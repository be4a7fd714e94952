mrv_bench(bench_sky SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SkyBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp DEPS game_effects)
