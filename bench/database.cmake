mrv_bench(bench_database SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DatabaseBench.cpp DEPS game_data dbwriter qvFile)
