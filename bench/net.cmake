mrv_bench(bench_net SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/NetBench.cpp DEPS qvNet qvStore plat_net)
