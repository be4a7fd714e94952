mrv_bench(bench_database SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DatabaseBench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/BenchSampleData.cpp DEPS game_data dbwriter bankwriter qvFile)
