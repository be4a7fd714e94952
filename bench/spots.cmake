mrv_bench(bench_spots SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SpotsBench.cpp DEPS game_world worldbankwriter)
