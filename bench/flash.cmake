mrv_bench(bench_flash SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FlashBench.cpp DEPS qvFlash vmfwriter qvMath qvSys)
