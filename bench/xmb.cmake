mrv_bench(bench_xmb SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XMBBench.cpp DEPS qvXMB xmbwriter)
