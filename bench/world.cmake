mrv_bench(bench_world SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/WorldBench.cpp DEPS game_world game_data worldbankwriter)
