mrv_bench(bench_postfx SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PostFxBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/AllocationCounter.cpp DEPS game_effects)
