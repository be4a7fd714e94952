mrv_bench(bench_localize SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LocalizeBench.cpp DEPS game_flash)
