mrv_bench(bench_playercells SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PlayerCellsBench.cpp DEPS game_player qvFile)
