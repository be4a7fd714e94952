mrv_bench(bench_playerimage SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PlayerImageBench.cpp DEPS game_player qvFile)
