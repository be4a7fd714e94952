mrv_bench(bench_materialdraw SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MaterialDrawBench.cpp DEPS game_render)
